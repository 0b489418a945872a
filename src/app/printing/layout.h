#pragma once
// Row heights: the one source of vertical layout. Pagination, drawing and the one-page height
// all measure with this, so they agree to the pixel.

#include "app/printing/images.h"
#include "app/printing/rows.h"

namespace app::printing {

// Height in px of `row` laid out in a column `width` px wide. Text rows have fixed heights;
// only image rows depend on the width (their image is fitted into width x 110 for "logo",
// width x 65 for "signature", plus 12 px; 0 without an image). Containers sum their children
// at the width each child is given. Reads nothing but its arguments and keeps no state.
// Throws MalformedRowError for a null row, or a container or "spacer" without its fields.
int _block_height(const PrintRow& row, int width, const ImageCache& image_cache);
int _block_height(const RowPtr& row, int width, const ImageCache& image_cache);

// Sum of _block_height over `rows` in order, each at `width`.
int rows_height(const RowList& rows, int width, const ImageCache& image_cache);

}  // namespace app::printing
