#pragma once
// Branding images of printed documents: looked up once per render into a cache keyed by the
// identity of their "logo" or "signature" row, and fitted into the box a row is given. The
// decoded and scaled pictures are kept between prints (picture_cache.h), so a second print
// with the same files decodes nothing; a huge file is reduced while it is decoded
// (decode.h), so even the first print of a 12-megapixel logo or an 89-megapixel letterhead
// never holds or scales the full-size picture.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/printing/picture_cache.h"
#include "app/printing/rows.h"
#include "app/raster/image.h"

namespace app::printing {

// One branding picture of a render.
struct PrintImage {
  int width = 0;  // the file's own size: what the layout measures, whatever `source` holds
  int height = 0;
  // RGBA; reduced while decoding to no less than twice the largest size the row can be drawn
  // at, so pictures of the usual sizes are held exactly as decoded.
  std::shared_ptr<const raster::Image> source;
  std::optional<FileIdentity> file;  // where its scaled forms are kept between prints
};

// Row identity -> the row's picture, or nullopt for a row without a usable image. One cache
// per render; the rows must outlive it (they are held by the render's row list).
using ImageCache = std::unordered_map<const PrintRow*, std::optional<PrintImage>>;

// The picture the cache holds for `row`, or nullptr for an empty or missing entry.
const PrintImage* cached_image(const ImageCache& cache, const PrintRow& row);

// Walks the row tree depth first (both columns of "two_col", the inner rows of "box" and
// "bg_block", to any depth) and stores under every "logo" and "signature" row its picture,
// decoded by content and converted to RGBA, or nullopt when the path is absent or empty,
// names no regular file, or the file cannot be decoded. Never throws for a bad image.
void _collect_images(const RowList& rows, ImageCache& cache);

// `image` fitted into max_width x max_height: fitted_size of its own size, resampled
// bicubically from its source (the source itself when it has that size already), kept between
// prints; nullptr for nullptr or when scaling fails (memory). The returned picture is shared:
// never changed.
std::shared_ptr<const raster::Image> _scaled_image(const PrintImage* image, int max_width, int max_height);

// The letterhead at `path` as RGB (transparent parts over white) stretched to exactly
// width x height, kept between prints; nullptr for an absent or empty path, a path naming no
// regular file, or a file that cannot be decoded for any reason (memory included).
std::shared_ptr<const raster::Image> stretched_background(const std::optional<std::string>& path, int width,
                                                          int height);

// The size an image of w x h takes when fitted into max_width x max_height:
// s = min(1, max_width / w, max_height / h) in double precision, each side w * s truncated
// toward zero and at least 1 (600 x 300 into 1140 x 110 gives 219 x 109).
struct ImageSize {
  int width = 0;
  int height = 0;
};
ImageSize fitted_size(int w, int h, int max_width, int max_height);

}  // namespace app::printing
