/*
 * Checks the widths that measure_text and draw_text return and the pixels that draw_text paints.
 * Each test puts a ScopedFonts object in place before it measures or draws, so the font comes from
 * a known list and the choice is forgotten when the test ends. The results are held against
 * hb-shape advances, a second drawing that must match pixel for pixel, or counts and bounds of the
 * inked pixels.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/text_shaping.h"
#include "app/text_shaping_internal.h"
#include "app/utils/text.h"
#include "support/temp_dir.h"
#include "text_shaping/fonts_fixture.h"

namespace {

using namespace text_shaping_test;
using app::raster::Image;
using app::raster::Rgb;
using app::text_shaping::draw_text;
using app::text_shaping::measure_text;

Image white(int w, int h) { return Image::filled(w, h, Rgb{255, 255, 255}); }

TEST(MeasureText, RoundsHalfToEvenOnTheExactValue) {
  ScopedFonts fonts({{kFreeSans, false}});
  ASSERT_EQ(hb_shape(kFreeSans, 0, " ").at(0).x_advance, 250);  // a quarter em
  // The exact width is units * size / 1000, and a tie goes to the even neighbour: one space at
  // size 2 is 0.5 and gives 0, at size 6 it is 1.5 and gives 2, at size 10 it is 2.5 and gives 2.
  // Three spaces at size 2 make 1.5 and give 2, where rounding each space by itself would give 0.
  struct Case {
    std::string text;
    int size;
    int width;
  } cases[] = {{" ", 2, 0},  {" ", 6, 2},   {" ", 10, 2}, {" ", 14, 4},
               {"  ", 5, 2}, {"   ", 2, 2}, {" ", 7, 2},  {" ", 9, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(measure_text(c.text, c.size), c.width) << c.text.size() << " @" << c.size;
    Image img = white(30, 30);
    EXPECT_EQ(draw_text(img, {3, 3}, c.text, c.size), c.width) << c.text.size() << " @" << c.size;
    EXPECT_EQ(ink_pixels(img), 0) << "spaces draw nothing";
  }
  Image img = white(10, 10);
  EXPECT_THROW(measure_text("a", 0), std::invalid_argument);
  EXPECT_THROW(draw_text(img, {0, 0}, "a", -3), std::invalid_argument);
}

TEST(DrawText, ReturnsWhatMeasureGivesForMixedText) {
  ScopedFonts fonts({{kFreeSans, false}});
  const std::u32string alphabet =
      U"aZk:. 0123(\u0995\u09b7\u09b0\u09ae\u09cd\u09bf\u09c7\u09be\u09c1\u0981\u09e7\u09f3"
      U"\u200d\u0915\u093f\u4e2d";
  std::mt19937 rng(11);
  Image img = white(400, 80);
  for (int i = 0; i < 300; ++i) {
    std::u32string chars;
    const int n = 1 + static_cast<int>(rng() % 14);
    for (int k = 0; k < n; ++k) chars += alphabet[rng() % alphabet.size()];
    const std::string text = app::text::encode(chars);
    // Sizes run from 7 to 40 and x from -10.00 to 39.99, so a line may start left of the image or
    // between two pixels; neither may change the width.
    const int size = 7 + static_cast<int>(rng() % 34);
    const bool bold = rng() % 2 == 0;
    const double x = static_cast<double>(rng() % 5000) / 100.0 - 10.0;
    EXPECT_EQ(draw_text(img, {x, 7.25}, text, size, bold), measure_text(text, size, bold))
        << text << " @" << size << (bold ? " bold" : "") << " x=" << x;
  }
}

TEST(DrawText, LabelAndNameSitSideBySide) {
  // Drawn in one call, the name starts exactly where the label's shaped advance ends.
  ScopedFonts fonts({{kFreeSans, false}});
  const std::string label = "Name: ";
  const std::string name = "\u0995\u09cd\u09b7\u09bf\u09a4\u09bf";
  const int size = 26;
  long long label_units = 0;
  for (const auto& g : hb_shape(kFreeSans, 0, label)) label_units += g.x_advance;

  Image whole = white(300, 50);
  draw_text(whole, {10, 5}, label + name, size);
  Image parts = white(300, 50);
  draw_text(parts, {10, 5}, label, size);
  // The name's start keeps its fraction: the label's units are divided by the 1000 units per em
  // and scaled by the size. The label's returned width is rounded, so starting there could put the
  // name up to half a pixel off.
  draw_text(parts, {10 + static_cast<double>(label_units) / 1000 * size, 5}, name, size);
  EXPECT_GT(ink_pixels(whole), 100);
  EXPECT_EQ(whole, parts);
}

TEST(DrawText, ControlCharactersDrawNothingAndATabOrALineBreakAsABlank) {
  // None may print as a missing-glyph box: a tab or a line break is drawn and measured as a
  // blank, the rest as nothing, in either face.
  using namespace std::string_literals;
  ScopedFonts fonts(app::platform::linux_bengali_font_candidates(),
                    app::platform::linux_latin_font_candidates());
  // The s suffix keeps what follows an embedded NUL, which a plain literal would cut off. A
  // carriage return with its line feed makes one blank, while a line feed followed by U+0085 makes
  // two. The escape dropped between a consonant and its vowel sign must leave the two joined.
  const struct {
    std::string given, drawn;
  } cases[] = {
      {"Note: PQ\tR", "Note: PQ R"},
      {"A\0B\x1b\u0080C\x7f\u009b"s, "ABC"},
      {"Road 5\r\nAgrabad\n\u0085BD"s, "Road 5 Agrabad  BD"},
      {"\x10\u0995\x1b\u09bf\x0b\u09a4 Co\x1c"s, "\u0995\u09bf \u09a4 Co "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drawn);
    Image given = white(260, 50);
    Image drawn = white(260, 50);
    EXPECT_EQ(draw_text(given, {4, 4}, c.given, 24), draw_text(drawn, {4, 4}, c.drawn, 24));
    EXPECT_EQ(measure_text(c.given, 24, true), measure_text(c.drawn, 24, true));
    EXPECT_GT(ink_pixels(drawn), 100);
    EXPECT_EQ(given, drawn);
  }
  Image img = white(60, 40);
  EXPECT_EQ(draw_text(img, {2, 2}, "\0\x1b\u0080"s, 24), 0);
  EXPECT_EQ(ink_pixels(img), 0);
}

TEST(DrawText, PaintsInTheFillColourOrBlack) {
  ScopedFonts fonts({{kFreeSans, false}});
  Image red = white(60, 40);
  draw_text(red, {2, 2}, "H\u0995", 30, false, Rgb{200, 30, 30});
  Image black = white(60, 40);
  draw_text(black, {2, 2}, "H\u0995", 30);
  int full_red = 0, full_black = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      const Rgb r = red.rgb_at(x, y);
      const Rgb b = black.rgb_at(x, y);
      full_red += r == Rgb{200, 30, 30};
      full_black += b == Rgb{0, 0, 0};
      // Soft edges blend the fill with white, so green and blue move together from 30 to 255 while
      // red stays between 200 and 255.
      EXPECT_TRUE(r.g == r.b && r.r >= 200) << "a mix of red and white only";
      EXPECT_TRUE(b.r == b.g && b.g == b.b) << "grey only";
    }
  }
  EXPECT_GT(full_red, 20);
  EXPECT_EQ(full_black, full_red);
}

TEST(DrawText, FractionalPointLandsOnTheRoundedPixel) {
  ScopedFonts fonts({{kFreeSans, false}});
  // Coordinates go to the nearest pixel: 10.6 gives 11, which truncation would miss, and -3.3
  // gives -3, where rounding down would give -4.
  struct Case {
    app::text_shaping::Point at;
    app::text_shaping::Point same_as;
  } cases[] = {{{10.4, 5.4}, {10, 5}}, {{10.6, 5.6}, {11, 6}}, {{-3.3, 0.2}, {-3, 0}}};
  for (const Case& c : cases) {
    Image a = white(60, 50), b = white(60, 50);
    EXPECT_EQ(draw_text(a, c.at, "H", 24), draw_text(b, c.same_as, "H", 24));
    EXPECT_EQ(a, b) << c.at.x << "," << c.at.y;
  }
}

TEST(DrawText, ClipsAtTheImageEdges) {
  ScopedFonts fonts({{kFreeSans, false}});
  Image img = white(40, 30);
  EXPECT_EQ(draw_text(img, {-8, -12}, "Hg\u0995", 30), measure_text("Hg\u0995", 30));
  EXPECT_GT(ink_pixels(img), 0);
  EXPECT_EQ(ink_box(img).left, 0);
  EXPECT_EQ(ink_box(img).top, 0);
  Image far = white(40, 30);
  // A point far beyond the range of a 32-bit int must still be accepted and paint nothing.
  draw_text(far, {-1e12, 1e12}, "Hg", 30);
  EXPECT_EQ(ink_pixels(far), 0);
}

// The false in the font entry means the file is not used for a bold face of its own, so bold is
// made by thickening the regular glyphs. The advances stay the same, which keeps the layout.
TEST(DrawText, SyntheticBoldInksMoreButKeepsTheWidth) {
  ScopedFonts fonts({{kFreeSans, false}});
  const std::string text = "Bill \u0995\u09cd\u09b7\u09bf";
  Image regular = white(200, 50), bold = white(200, 50);
  const int w = draw_text(regular, {4, 4}, text, 28);
  EXPECT_EQ(draw_text(bold, {4, 4}, text, 28, true), w);
  EXPECT_EQ(measure_text(text, 28, true), w);
  EXPECT_GT(ink_pixels(bold), ink_pixels(regular) * 11 / 10);
}

// Rendered glyphs are kept between calls: each size and weight keeps its own, and a line drawn
// again, in any order, comes out as it did the first time.
TEST(DrawText, KeptGlyphsBelongToTheirSizeAndWeight) {
  ScopedFonts fonts({{kFreeSans, false}});
  const std::string text = "Bill \u0995\u09cd\u09b7\u09bf";
  struct Style {
    int size;
    bool bold;
  };
  const Style styles[] = {{28, false}, {28, true}, {14, false}, {14, true}};
  std::vector<Image> first;
  for (const Style& s : styles) {
    first.push_back(white(200, 50));
    draw_text(first.back(), {4.5, 4}, text, s.size, s.bold);
  }
  const auto height = [](const Image& img) { return ink_box(img).bottom - ink_box(img).top + 1; };
  // Size 14 should come out about half as tall as size 28. The limit of 60 percent leaves room for
  // pixel rounding, yet fails if glyphs of the larger size were reused.
  EXPECT_LT(height(first[2]) * 10, height(first[0]) * 6);
  EXPECT_GT(ink_pixels(first[1]), ink_pixels(first[0]) * 11 / 10);
  EXPECT_GT(ink_pixels(first[3]), ink_pixels(first[2]) * 11 / 10);
  // All four styles have been rendered by now, so a glyph kept under the wrong size or weight
  // would show up as a difference from the first pass.
  for (int i = 3; i >= 0; --i) {
    Image again = white(200, 50);
    draw_text(again, {4.5, 4}, text, styles[i].size, styles[i].bold);
    EXPECT_TRUE(again == first[i]) << styles[i].size << (styles[i].bold ? " bold" : "");
  }
}

// A bitmap-only font whose one glyph is 12 pixels wide: FreeType hands it over as a 1-bit
// bitmap whose rows are 2 bytes long, not 12.
const char kBdf[] = R"(STARTFONT 2.1
FONT -test-box-medium-r-normal--10-100-75-75-c-120-iso10646-1
SIZE 10 75 75
FONTBOUNDINGBOX 12 3 0 0
STARTPROPERTIES 3
PIXEL_SIZE 10
FONT_ASCENT 8
FONT_DESCENT 2
ENDPROPERTIES
CHARS 1
STARTCHAR box
ENCODING 65
SWIDTH 1000 0
DWIDTH 12 0
BBX 12 3 0 0
BITMAP
FFF0
8010
FFF0
ENDCHAR
ENDFONT
)";

TEST(DrawText, MonochromeBitmapWithPaddedRowsIsReadRowByRow) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "box.bdf").string();
  // The unnamed stream closes at the end of this statement, so the font file is complete before it
  // is opened for drawing.
  std::ofstream(path) << kBdf;
  ScopedFonts fonts({{path, false}});
  // HarfBuzz finds no OpenType tables and shapes every character to glyph 0, the one glyph.
  Image img = white(20, 12);
  draw_text(img, {2, 0}, "A", 10);
  // Baseline at 8 (the ascent), the glyph's 3 rows end on it: rows 5 to 7, columns 2 to 13.
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inside = y >= 5 && y <= 7 && x >= 2 && x <= 13;
      // FFF0 sets all 12 columns in rows 5 and 7. 8010 sets only the first and the twelfth bit of
      // row 6, which land on columns 2 and 2 + 11 = 13.
      const bool ink = inside && (y != 6 || x == 2 || x == 13);
      EXPECT_EQ(img.rgb_at(x, y), (ink ? Rgb{0, 0, 0} : Rgb{255, 255, 255})) << x << "," << y;
    }
  }
}

TEST(DrawText, MixedLineSavedAsPng) {
  // Look at this picture when shaping changes: conjuncts joined, the i-sign before its
  // consonant, the o-sign around it. TARNLOW_TEST_IMAGE_DIR keeps the file.
  ScopedFonts fonts({{kFreeSans, false}});
  const std::string line =
      "Customer: \u09ae\u09cb\u0983 \u0995\u09b0\u09bf\u09ae \u0989\u09a6\u09cd\u09a6\u09bf\u09a8"
      " | \u0995\u09cd\u09b7\u09bf\u09a4\u09bf \u09b8\u09cd\u09a4\u09cd\u09b0\u09c0"
      " \u09b6\u09cd\u09b0\u09c0 \u0995\u09c3\u09b7\u09cd\u09a3 | Total \u09f3 12,500.00";
  Image img = white(measure_text(line, 32) + 40, 2 * 56 + 20);
  draw_text(img, {20, 10}, line, 32);
  draw_text(img, {20, 66}, line, 32, true, Rgb{200, 30, 30});
  testing_support::TempDir dir;
  const char* keep = std::getenv("TARNLOW_TEST_IMAGE_DIR");
  const std::string png =
      ((keep != nullptr && *keep != '\0') ? std::filesystem::path(keep) : dir.path()) /
      "mixed-line.png";
  save_png(img, png);
  const std::string info = testing_support::run_command("identify -format '%m %w %h' " +
                                                        testing_support::shell_quote(png));
  EXPECT_EQ(info, "PNG " + std::to_string(img.width()) + " " + std::to_string(img.height()));
}

}  // namespace
