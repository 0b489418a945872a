#pragma once
// Branding images of printed documents: decoded once per render into a cache keyed by the
// identity of their "logo" or "signature" row, and fitted into the box a row is given.

#include <optional>
#include <string>
#include <unordered_map>

#include "app/printing/rows.h"
#include "app/raster/image.h"

namespace app::printing {

// Row identity -> decoded RGBA image, or nullopt for a row without a usable image. One cache
// per render; the rows must outlive it (they are held by the render's row list).
using ImageCache = std::unordered_map<const PrintRow*, std::optional<raster::Image>>;

// The file at `path` decoded by content and converted to RGBA, or nullopt when the path is
// absent or empty, names no regular file, or the file cannot be decoded for any reason
// (memory included). Never throws.
std::optional<raster::Image> load_image_file(const std::optional<std::string>& path);

// The image the cache holds for `row`, or nullptr for an empty or missing entry.
const raster::Image* cached_image(const ImageCache& cache, const PrintRow& row);

// Walks the row tree depth first (both columns of "two_col", the inner rows of "box" and
// "bg_block", to any depth) and stores under every "logo" and "signature" row its image,
// decoded by content and converted to RGBA, or nullopt when the path is absent or empty,
// names no regular file, or the file cannot be decoded. Never throws for a bad image.
void _collect_images(const RowList& rows, ImageCache& cache);

// The size an image of w x h takes when fitted into max_width x max_height:
// s = min(1, max_width / w, max_height / h) in double precision, each side w * s truncated
// toward zero and at least 1 (600 x 300 into 1140 x 110 gives 219 x 109).
struct ImageSize {
  int width = 0;
  int height = 0;
};
ImageSize fitted_size(int w, int h, int max_width, int max_height);

// A new image of fitted_size, resampled bicubically (alpha premultiplied); never enlarged;
// the given image is not changed. nullptr gives nullopt.
std::optional<raster::Image> _scaled_image(const raster::Image* img, int max_width,
                                           int max_height);

}  // namespace app::printing
