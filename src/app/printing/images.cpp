/*
 * Turns the image files that rows and pages name into pictures ready to draw, in two stages. A
 * walk over the row tree first loads a picture for each logo and signature row into the render's
 * ImageCache; after that, cached_image finds an entry and _scaled_image fits it to its box.
 * Letterheads skip the row cache and go straight from path to page size. All three kinds of result
 * share one store between prints, keyed by file identity plus a form string. A failed load or
 * scaling ends as an empty result.
 */
#include "app/printing/images.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/printing/constants.h"
#include "app/raster/decode.h"
#include "app/raster/resample.h"

namespace app::printing {

namespace {

// Gives, for example, "fit:219x109". The leading word keeps a file's decoded, fitted and page
// pictures apart even when their sizes are equal.
std::string size_tag(const char* what, int width, int height) {
  return std::string(what) + ':' + std::to_string(width) + 'x' + std::to_string(height);
}

// The picture of a "logo" or "signature" row, whose height is at most `max_height`: from the
// kept pictures, else decoded (reduced to twice the largest size such a row is drawn at: the
// full content width) and kept.
std::optional<PrintImage> load_print_image(const std::optional<std::string>& path, int max_height) {
  if (!path || path->empty()) return std::nullopt;
  // A decoder that returns nothing is remembered below, but an exception leaves before
  // keep_picture, so the next print tries that file again.
  try {
    const std::optional<FileIdentity> file = file_identity(*path);
    if (!file) return std::nullopt;
    // The box is part of the key because the reduction depends on it: one file used as both logo
    // and signature gets an entry for each height limit.
    const std::string form = size_tag("source", PAGE_WIDTH_PX - 2 * PADDING, max_height);
    std::optional<CachedPicture> picture = find_picture(*file, form);
    if (!picture) {
      const auto minimum = [max_height](int w, int h) {
        // A 600 x 300 file in a 1140 x 110 box fits at 219 x 109, so the decoder is asked for at
        // least 438 x 218.
        const ImageSize largest = fitted_size(w, h, PAGE_WIDTH_PX - 2 * PADDING, max_height);
        return std::pair<int, int>{2 * largest.width, 2 * largest.height};
      };
      std::optional<raster::ReducedImage> decoded = raster::decode_rgba_file_reduced(*path, minimum);
      picture = decoded ? CachedPicture{std::make_shared<const raster::Image>(std::move(decoded->image)),
                                        decoded->source_width, decoded->source_height}
                        : CachedPicture{};
      keep_picture(*file, form, *picture);  // an undecodable file is remembered too
    }
    if (!picture->image) return std::nullopt;
    return PrintImage{picture->source_width, picture->source_height, picture->image, file};
  } catch (...) {
    // Any failure (memory included) means no image; the document prints without it.
    return std::nullopt;
  }
}

}  // namespace

const PrintImage* cached_image(const ImageCache& cache, const PrintRow& row) {
  const auto it = cache.find(&row);
  if (it == cache.end() || !it->second) return nullptr;
  return &*it->second;
}

void _collect_images(const RowList& rows, ImageCache& cache) {
  for (const RowPtr& row : rows) {
    // A null row is passed over here; _block_height is what rejects it.
    if (!row) continue;
    if (const auto* logo = row->as<LogoRow>()) {
      cache[row.get()] = load_print_image(logo->path, IMG_MAX_HEIGHT);
    } else if (const auto* sig = row->as<SignatureRow>()) {
      cache[row.get()] = load_print_image(sig->path, SIGNATURE_MAX_HEIGHT);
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
  // The 1.0 keeps small pictures from being enlarged, and the smaller ratio keeps both sides
  // inside the box.
  const double scale = std::min({1.0, static_cast<double>(max_width) / w,
                                 static_cast<double>(max_height) / h});
  const auto side = [scale](int n) {
    const double v = n * scale;  // truncated toward zero, at least 1
    // For 600 x 300 in a height of 110 the product lands just under 220, so truncation gives 219.
    // Row heights come from this function too, so rounding differently would move the layout.
    return v < 1.0 ? 1 : static_cast<int>(v);
  };
  return {side(w), side(h)};
}

std::shared_ptr<const raster::Image> _scaled_image(const PrintImage* image, int max_width, int max_height) {
  if (image == nullptr || !image->source || image->source->empty()) return nullptr;
  // Measured from the file's own size, not the reduced source's, so the result matches the height
  // the layout reserved.
  const ImageSize size = fitted_size(image->width, image->height, max_width, max_height);
  if (size.width == image->source->width() && size.height == image->source->height()) return image->source;
  try {
    const std::string form = size_tag("fit", size.width, size.height);
    if (image->file) {
      // An entry without a picture does not count here: the code goes on and scales again.
      if (const std::optional<CachedPicture> kept = find_picture(*image->file, form); kept && kept->image) {
        return kept->image;
      }
    }
    auto scaled = std::make_shared<const raster::Image>(raster::resize_bicubic(*image->source, size.width, size.height));
    if (image->file) keep_picture(*image->file, form, CachedPicture{scaled, image->width, image->height});
    return scaled;
  } catch (...) {
    return nullptr;  // no memory for it: the row stays empty
  }
}

std::shared_ptr<const raster::Image> stretched_background(const std::optional<std::string>& path, int width,
                                                          int height) {
  if (!path || path->empty() || width < 1 || height < 1) return nullptr;
  try {
    const std::optional<FileIdentity> file = file_identity(*path);
    if (!file) return nullptr;
    const std::string form = size_tag("page", width, height);
    // A hit may hold no picture, which means the file could not be decoded before; the null is
    // returned without another attempt.
    if (const std::optional<CachedPicture> kept = find_picture(*file, form)) return kept->image;
    const auto minimum = [width, height](int, int) { return std::pair<int, int>{2 * width, 2 * height}; };
    const std::optional<raster::ReducedImage> decoded = raster::decode_rgba_file_reduced(*path, minimum);
    CachedPicture picture;
    if (decoded) {
      // Flattened before resizing, so the bicubic filter blends colours already laid over white,
      // not those hidden under transparent pixels.
      raster::Image rgb = raster::to_rgb_over(decoded->image, WHITE);
      if (rgb.width() != width || rgb.height() != height) rgb = raster::resize_bicubic(rgb, width, height);
      picture = CachedPicture{std::make_shared<const raster::Image>(std::move(rgb)), decoded->source_width,
                              decoded->source_height};
    }
    keep_picture(*file, form, picture);  // an undecodable file is remembered too
    return picture.image;
  } catch (...) {
    return nullptr;  // any failure (memory included): plain white pages
  }
}

}  // namespace app::printing
