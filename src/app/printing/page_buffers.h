#pragma once
// One page image kept from one document to the next. A fresh A4 page at 150 dpi is 6.5 MB that
// the kernel hands out a zeroed 4 KiB page at a time, which costs about as long as drawing a
// bill's page; a kept buffer is only refilled.

#include "app/raster/image.h"

namespace app::printing {

// The kept buffer (its pixels are stale), or an empty image when there is none or another
// document holds it. Thread-safe.
raster::Image take_page_buffer();

// Keeps `page` for the next document, replacing any kept buffer; a page larger than 8 MiB
// (taller than A4 at 150 dpi) is dropped instead. Thread-safe.
void keep_page_buffer(raster::Image&& page);

// Makes sure a buffer of width x height RGB pixels is kept, its memory already touched.
// Throws std::bad_alloc when it cannot be had.
void prepare_page_buffer(int width, int height);

}  // namespace app::printing
