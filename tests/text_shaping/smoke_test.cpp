/*
 * Measures and draws one mixed Latin and Bengali line with the default font list, without
 * ScopedFonts, and expects both widths to agree.
 */
#include "app/text_shaping.h"

#include <gtest/gtest.h>

namespace {

TEST(TextShaping, MeasuresAndDrawsTheSameWidth) {
  app::raster::Image img = app::raster::Image::filled(400, 60, {255, 255, 255});
  const std::string text = "Name: \u0995\u09cd\u09b7\u09bf";
  const int w = app::text_shaping::measure_text(text, 24);
  EXPECT_GT(w, 50);
  EXPECT_EQ(app::text_shaping::draw_text(img, {10, 10}, text, 24), w);
  EXPECT_EQ(app::text_shaping::measure_text("", 24), 0);
}

}  // namespace
