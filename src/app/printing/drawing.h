#pragma once
// Drawing one row onto a page image: the drawing half of the renderer, whose measuring half is
// _block_height. Every vertical step and every border or band size comes from _block_height,
// so what is drawn always matches what pagination reserved.
//
// Colour rule: the theme colour tints only the accents ("rule" lines, the "utitle" text and
// underline, the "header_name" text, "box" borders). Other text is black unless a "kv" row
// carries its own fill; the bullet dot is always black; a "bg_block" paints its own fill.

#include "app/printing/color.h"
#include "app/printing/images.h"
#include "app/printing/rows.h"
#include "app/printing/text_service.h"
#include "app/raster/draw.h"
#include "app/raster/image.h"

namespace app::printing {

// Paints `row` with its top-left corner at (x, y) and `width` px to fill. Images come from
// `image_cache` only. Text-service failures and MalformedRowError propagate; whatever falls
// outside the page is clipped.
void _draw_block(raster::Image& img, raster::Draw& draw, TextService& text_shaping,
                 const PrintRow& row, int x, int y, int width, const ImageCache& image_cache,
                 Color theme_color = BLACK);

// Paints `rows` one under the other from (x, y) down, each lower by the _block_height of the
// one before. A null row throws MalformedRowError; other failures propagate as above.
void _draw_rows(raster::Image& img, raster::Draw& draw, TextService& text_shaping,
                const RowList& rows, int x, int y, int width, const ImageCache& image_cache,
                Color theme_color = BLACK);

}  // namespace app::printing
