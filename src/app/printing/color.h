#pragma once
// Colours of printed pages: (red, green, blue), each 0 to 255.

#include <cstdint>

namespace app::printing {

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color BLACK{0, 0, 0};
inline constexpr Color WHITE{255, 255, 255};

}  // namespace app::printing
