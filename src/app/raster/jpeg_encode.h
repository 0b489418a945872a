#pragma once
// Baseline JPEG encoding of RGB images.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/raster/image.h"

namespace app::raster {

// Thrown when libjpeg refuses an image (a side above 65,500 px, for instance).
class JpegEncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JpegOptions {
  // Horizontal bands encoded at once on threads of their own, joined into one baseline JPEG
  // with a restart marker after every row of MCUs (the bytes are those of one encoder with
  // that restart interval). Unset: one band per core, up to four, for images of at least 256
  // rows; smaller images are encoded whole without restart markers. 0: one encoder without
  // restart markers; 1: one encoder with them.
  std::optional<int> strips;
};

// The baseline JPEG (3 components, YCbCr, 2x2 chroma subsampling) of an RGB image at
// `quality` (1 to 100). Throws JpegEncodeError, or std::invalid_argument for an image that is
// not RGB.
std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality);
std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality, const JpegOptions& options);

}  // namespace app::raster
