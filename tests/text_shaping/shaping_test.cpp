// Shaping against hb-shape (the same HarfBuzz, run as a separate program) and the units of
// fonts whose units per em differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/text_shaping.h"
#include "app/text_shaping_internal.h"
#include "text_shaping/fonts_fixture.h"

namespace {

using namespace text_shaping_test;

TEST(Shape, AgreesWithHbShapeOnConjunctsAndPreBaseVowelSigns) {
  const std::string texts[] = {
      "\u0995\u09cd\u09b7\u09bf",              // conjunct with the pre-base vowel sign i
      "\u0995\u09c7\u09be",                    // two-part vowel sign o around its consonant
      "\u09b6\u09cd\u09b0\u09c0",              // conjunct with a post-base vowel sign
      "\u09b8\u09cd\u09a4\u09cd\u09b0\u09c0",  // three-letter conjunct
      "\u099a\u0981\u09be\u09a6",              // candrabindu mark
  };
  for (const std::string& font : {kFreeSans, kLohit}) {
    for (const std::string& text : texts) {
      EXPECT_EQ(shaped_glyphs(text, font, 0), hb_shape(font, 0, text)) << font << " " << text;
    }
  }
}

TEST(Shape, PreBaseVowelSignComesFirstAfterALatinLabel) {
  // Shaped as one run the vowel sign would follow the consonant; as two runs it leads.
  const std::string name = "\u0995\u09bf";
  const auto runs = app::text_shaping::_segment_runs("Name: " + name);
  ASSERT_EQ(runs.size(), 2u);
  const auto glyphs = shaped_glyphs(runs[1], kFreeSans, 0);
  const auto vowel_sign_alone = hb_shape(kFreeSans, 0, "\u09bf");
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].glyph, vowel_sign_alone.at(0).glyph);
}

TEST(Shape, SecondFaceOfACollectionIsItsOwnFace) {
  // Face 1 of this collection is the monospaced cut: its Latin advances differ from face 0.
  const std::string text = "iiii";
  const auto face0 = shaped_glyphs(text, kMicroHei, 0);
  const auto face1 = shaped_glyphs(text, kMicroHei, 1);
  EXPECT_EQ(face0, hb_shape(kMicroHei, 0, text));
  EXPECT_EQ(face1, hb_shape(kMicroHei, 1, text));
  EXPECT_NE(face0, face1);
}

TEST(Measure, ConvertsDesignUnitsOfA769UnitFont) {
  ScopedFonts fonts({{kLohit, false}});
  const std::string text = "\u0995\u09cd\u09b7\u09bf \u09a8\u09be\u09ae";
  const auto glyphs = hb_shape(kLohit, 0, text);
  long long sum = 0;
  for (const auto& g : glyphs) sum += g.x_advance;
  EXPECT_EQ(app::text_shaping::_shape(text, kLohit, 0).upem, 769);
  for (int size : {13, 24, 26, 32}) {
    // Nearest integer of sum * size / 769 in exact integer arithmetic (never a tie: 769 is odd).
    const long long expected = (2 * sum * size + 769) / (2 * 769);
    EXPECT_EQ(app::text_shaping::measure_text(text, size), expected) << size;
    app::raster::Image img = app::raster::Image::filled(400, 60, {255, 255, 255});
    EXPECT_EQ(app::text_shaping::draw_text(img, {5, 5}, text, size), expected) << size;
    // The ink ends near the pen's end, not a factor of 769/1000 or 1000/769 away from it.
    EXPECT_NEAR(ink_box(img).right, 5 + expected, size / 3) << size;
  }
}

TEST(Measure, RealBoldUsesFaceOneOfACollection) {
  ScopedFonts fonts({{kMicroHei, true}});
  long long face0 = 0, face1 = 0;
  for (const auto& g : hb_shape(kMicroHei, 0, "iiii")) face0 += g.x_advance;
  for (const auto& g : hb_shape(kMicroHei, 1, "iiii")) face1 += g.x_advance;
  const int upem = app::text_shaping::_shape("i", kMicroHei, 0).upem;
  const auto px = [&](long long sum) { return (2 * sum * 20 + upem) / (2 * upem); };
  EXPECT_EQ(app::text_shaping::measure_text("iiii", 20), px(face0));
  EXPECT_EQ(app::text_shaping::measure_text("iiii", 20, true), px(face1));

  // The CJK glyphs of both faces are the same outlines: bold through face 1 draws them exactly
  // as regular does, so nothing was emboldened.
  const std::string han = "\u4e2d\u6587";
  app::raster::Image regular = app::raster::Image::filled(120, 40, {255, 255, 255});
  app::raster::Image bold = regular;
  app::text_shaping::draw_text(regular, {2, 2}, han, 24);
  app::text_shaping::draw_text(bold, {2, 2}, han, 24, true);
  EXPECT_GT(ink_pixels(regular), 50);
  EXPECT_EQ(bold, regular);
}

}  // namespace
