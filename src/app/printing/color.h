#pragma once
// Colours of printed pages: (red, green, blue), each 0 to 255; the raster colour type, so a
// row's colour goes to the drawing primitives and the text shaper unchanged.

#include "app/raster/image.h"

namespace app::printing {

using Color = raster::Rgb;

inline constexpr Color BLACK{0, 0, 0};
inline constexpr Color WHITE{255, 255, 255};

}  // namespace app::printing
