#pragma once
// The rounding division that alpha blending in this folder uses.

#include <cstdint>

namespace app::raster {

// v / 255 rounded to nearest, exact for 0 <= v <= 255 * 255.
inline std::uint8_t div255(unsigned v) {
  v += 128;
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

}  // namespace app::raster
