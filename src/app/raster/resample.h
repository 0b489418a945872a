#pragma once
// Bicubic resampling of raster images.

#include "app/raster/image.h"

namespace app::raster {

// A new image of `width` x `height` (both at least 1) resampled from `src` with a separable
// bicubic (Catmull-Rom) filter, widened when shrinking so every source pixel contributes.
// RGBA images are resampled with premultiplied alpha, so fully transparent pixels lend no
// colour to their neighbours and shrunk edges get no dark fringe. Each axis is scaled on its
// own (the aspect ratio is not kept). The source is not changed; an empty source, or a target
// size below 1, throws std::invalid_argument.
Image resize_bicubic(const Image& src, int width, int height);

// An RGB copy of `src`: RGB is copied, grey is repeated, RGBA is composited over `background`.
Image to_rgb_over(const Image& src, Rgb background);

}  // namespace app::raster
