#pragma once
// Baseline JPEG encoding of RGB images.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "app/raster/image.h"

namespace app::raster {

// Thrown when libjpeg refuses an image (a side above 65,500 px, for instance).
class JpegEncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The baseline JPEG (3 components, YCbCr) of an RGB image at `quality` (1 to 100).
// Throws JpegEncodeError, or std::invalid_argument for an image that is not RGB.
std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality);

}  // namespace app::raster
