#include "app/printing/images.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/raster/decode.h"
#include "app/raster/resample.h"

namespace app::printing {

std::optional<raster::Image> load_image_file(const std::optional<std::string>& path) {
  if (!path || path->empty()) return std::nullopt;
  try {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(*path), ec)) {
      return std::nullopt;
    }
    return raster::decode_rgba_file(std::filesystem::path(*path));
  } catch (...) {
    // Any failure (memory included) means no image; the document prints without it.
    return std::nullopt;
  }
}

const raster::Image* cached_image(const ImageCache& cache, const PrintRow& row) {
  const auto it = cache.find(&row);
  if (it == cache.end() || !it->second) return nullptr;
  return &*it->second;
}

void _collect_images(const RowList& rows, ImageCache& cache) {
  for (const RowPtr& row : rows) {
    if (!row) continue;
    if (const auto* logo = row->as<LogoRow>()) {
      cache[row.get()] = load_image_file(logo->path);
    } else if (const auto* sig = row->as<SignatureRow>()) {
      cache[row.get()] = load_image_file(sig->path);
    } else if (const auto* two = row->as<TwoColRow>()) {
      _collect_images(two->left_rows, cache);
      _collect_images(two->right_rows, cache);
    } else if (const auto* box = row->as<BoxRow>()) {
      _collect_images(box->inner_rows, cache);
    } else if (const auto* band = row->as<BgBlockRow>()) {
      _collect_images(band->inner_rows, cache);
    }
  }
}

ImageSize fitted_size(int w, int h, int max_width, int max_height) {
  const double scale = std::min({1.0, static_cast<double>(max_width) / w,
                                 static_cast<double>(max_height) / h});
  const auto side = [scale](int n) {
    const double v = n * scale;  // truncated toward zero, at least 1
    return v < 1.0 ? 1 : static_cast<int>(v);
  };
  return {side(w), side(h)};
}

std::optional<raster::Image> _scaled_image(const raster::Image* img, int max_width,
                                           int max_height) {
  if (img == nullptr || img->empty()) return std::nullopt;
  const ImageSize size = fitted_size(img->width(), img->height(), max_width, max_height);
  if (size.width == img->width() && size.height == img->height()) return *img;  // a copy
  return raster::resize_bicubic(*img, size.width, size.height);
}

}  // namespace app::printing
