#pragma once
// Measuring and drawing one line of mixed Bengali and Latin text on page images.
//
// The text is split into runs of one script class (Bengali or any other letters), each run is
// shaped with HarfBuzz on its own, and the glyphs are rasterised with FreeType. Sizes are pixel
// sizes: the em of the font is `size` pixels on the target image. Widths are whole pixels, the
// exact sum of the shaped advances rounded once, an exact half to the even neighbour.
//
// The font is one file chosen from a fixed list (app/platform/fonts.h) at the first measuring
// or drawing of non-empty text. Calls are serialised by one lock; the internals are not.

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/raster/image.h"

namespace app::text_shaping {

// No candidate font file exists. The message reads
// "No Bengali-capable font found (checked: <path>, <path>, ...)". A font installed later is
// found by the next call: the failure is not remembered.
class MissingFontError : public std::runtime_error {
 public:
  explicit MissingFontError(std::vector<std::string> checked);
  const std::vector<std::string>& checked() const { return checked_; }

 private:
  std::vector<std::string> checked_;
};

// A FreeType or HarfBuzz failure (a font file that cannot be read or is not a font).
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The top-left of a line of text on the image; fractional values are accepted.
struct Point {
  double x = 0;
  double y = 0;
  constexpr Point() = default;
  template <typename X, typename Y>
  requires std::is_arithmetic_v<X> && std::is_arithmetic_v<Y>
  constexpr Point(X px, Y py) : x(static_cast<double>(px)), y(static_cast<double>(py)) {}
};

// True for a character that belongs to the one before it: a combining mark or a zero-width
// (non-)joiner. Wrapping never breaks before it. Shaping keeps it in the run of the character
// before it, except a Bengali sign after a letter of another script: that sign has nothing to
// attach to and is printed in the Bengali face on a dotted circle, as the screen shows it.
bool attaches_to_previous(char32_t ch);

// Both operations take `text` as app::text::paper_text gives it: a tab or a line break is one
// blank and any other control character is left out, so none prints as a box.
//
// Width in pixels of `text` (UTF-8, one line) shaped at pixel size `size`. `bold` uses the
// font's real bold face where it has one; synthetic bold never changes a width. Empty text
// (or control characters only) gives 0 without looking for a font. Throws MissingFontError
// when no font exists, FontError when the chosen file cannot be used, std::invalid_argument
// for a size below 1.
int measure_text(std::string_view text, int size, bool bold = false);

// Draws `text` onto `img` (RGB or RGBA) with `xy` as the top-left of its line box: the pen
// starts at x and the baseline lies at y plus the font's ascender at `size`, rounded. Glyph
// coverage is painted in `fill`; parts outside the image are clipped. `bold` uses the real bold
// face where the font has one and otherwise emboldens the regular glyphs. Returns the advance
// width, which equals measure_text(text, size, bold). Empty text draws nothing and returns 0.
// Failures as measure_text; a failure midway leaves the glyphs already drawn on the image.
int draw_text(raster::Image& img, Point xy, std::string_view text, int size, bool bold = false,
              raster::Rgb fill = {0, 0, 0});

}  // namespace app::text_shaping
