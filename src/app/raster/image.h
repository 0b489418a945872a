#pragma once
// 8-bit raster images held in memory: RGB page images, RGBA pictures and 8-bit grey masks.
// Pixels are stored row by row from the top, each row `width * channels` bytes, origin at the
// top-left, y growing downwards. Decoding, resampling and drawing live in their own files of
// this folder and work on this type.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace app::raster {

// A colour as (red, green, blue), each 0 to 255.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Pixel layouts: 8-bit grey (a mask or a greyscale picture), RGB, RGB with alpha.
enum class Mode { L, RGB, RGBA };

// Bytes per pixel of a mode: 1, 3 or 4.
int channels_of(Mode mode);

class Image {
 public:
  // An empty 0 x 0 RGB image.
  Image() = default;
  // A width x height image of `mode` with every byte 0 (black; transparent for RGBA).
  // Throws std::invalid_argument for a negative or too large size.
  Image(int width, int height, Mode mode);

  // A new RGB image filled with `colour`.
  static Image filled(int width, int height, Rgb colour);
  // Makes this a width x height RGB image filled with `colour`, reusing its memory when it is
  // large enough (a page buffer drawn again for every page). Throws as the constructor does.
  void refill(int width, int height, Rgb colour);
  // A new grey (L) image copied from `rows` rows of `width` bytes each, the first row at
  // `bytes` and each next one `pitch` bytes further (pitch may be negative or exceed width).
  static Image grey_from_bytes(int width, int height, const std::uint8_t* bytes,
                               std::ptrdiff_t pitch);

  int width() const { return width_; }
  int height() const { return height_; }
  Mode mode() const { return mode_; }
  int channels() const { return channels_of(mode_); }
  bool empty() const { return width_ == 0 || height_ == 0; }
  // Bytes in one row.
  std::size_t stride() const { return static_cast<std::size_t>(width_) * channels(); }

  // Start of row y (0 <= y < height); no bounds check.
  std::uint8_t* row(int y) { return data_.data() + static_cast<std::size_t>(y) * stride(); }
  const std::uint8_t* row(int y) const {
    return data_.data() + static_cast<std::size_t>(y) * stride();
  }
  // First byte of pixel (x, y); no bounds check.
  std::uint8_t* pixel(int x, int y) { return row(y) + static_cast<std::size_t>(x) * channels(); }
  const std::uint8_t* pixel(int x, int y) const {
    return row(y) + static_cast<std::size_t>(x) * channels();
  }
  // The colour at (x, y) of an RGB or RGBA image (alpha ignored), or the grey level repeated
  // for an L image. Throws std::out_of_range outside the image.
  Rgb rgb_at(int x, int y) const;

  std::vector<std::uint8_t>& bytes() { return data_; }
  const std::vector<std::uint8_t>& bytes() const { return data_; }

  friend bool operator==(const Image&, const Image&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  Mode mode_ = Mode::RGB;
  std::vector<std::uint8_t> data_;
};

// Paints `colour` onto `target` (RGB or RGBA) through `mask` (L) placed with its top-left at
// (x, y): where the mask is 255 the pixel takes the colour (alpha becomes 255), where it is 0
// the pixel is unchanged, and in between the two are mixed in proportion to the mask, rounded
// to nearest. Parts of the mask outside `target` are clipped; nothing outside is an error.
// Throws std::invalid_argument for a mask that is not L or a target that is L.
void paste_solid(Image& target, Rgb colour, const Image& mask, int x, int y);

}  // namespace app::raster
