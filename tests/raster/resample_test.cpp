/*
 * Checks resize_bicubic and to_rgb_over on small images built in memory. Each test makes its own
 * source and reads single output pixels back, so the tests share no state.
 */
#include "app/raster/resample.h"

#include <gtest/gtest.h>

namespace app::raster {
namespace {

TEST(ResizeBicubic, TransparentSurroundingLeavesNoDarkFringe) {
  // An opaque red square on transparent black, shrunk by an odd factor.
  Image src(200, 100, Mode::RGBA);
  for (int y = 25; y < 75; ++y) {
    for (int x = 50; x < 150; ++x) {
      std::uint8_t* p = src.pixel(x, y);
      p[0] = 255;
      p[3] = 255;
    }
  }
  // 200 / 67 is about 2.99, so the square's sides at x = 50 and 150 land near 16.75 and 50.25,
  // inside output pixels that must blend.
  const Image out = resize_bicubic(src, 67, 33);
  ASSERT_EQ(out.width(), 67);
  ASSERT_EQ(out.height(), 33);
  int partly_transparent = 0;
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) {
      const std::uint8_t* p = out.pixel(x, y);
      if (p[3] == 0) continue;
      if (p[3] < 255) ++partly_transparent;
      // Colour has to be weighted by alpha: a plain average of a half-covered pixel would give red
      // near 128 instead of 255.
      EXPECT_GE(p[0], 250) << x << "," << y;
      EXPECT_LE(p[1], 5);
      EXPECT_LE(p[2], 5);
    }
  }
  EXPECT_GT(partly_transparent, 0);  // the edges really were blended
  EXPECT_EQ(out.pixel(0, 0)[3], 0);
  EXPECT_EQ(out.pixel(33, 16)[3], 255);
}

TEST(ResizeBicubic, UniformImageStaysUniformWhenStretched) {
  const Image src = Image::filled(10, 7, Rgb{12, 200, 99});
  const Image out = resize_bicubic(src, 1240, 1754);
  EXPECT_EQ(out.mode(), Mode::RGB);
  for (const auto& [x, y] : {std::pair{0, 0}, {1239, 1753}, {600, 900}}) {
    EXPECT_EQ(out.rgb_at(x, y), (Rgb{12, 200, 99}));
  }
}

TEST(ToRgbOver, CompositesAlphaOverTheBackground) {
  Image src(2, 1, Mode::RGBA);
  src.pixel(0, 0)[3] = 0;  // transparent black
  std::uint8_t* half = src.pixel(1, 0);
  half[0] = 0, half[1] = 0, half[2] = 0, half[3] = 128;
  const Image out = to_rgb_over(src, Rgb{255, 255, 255});
  EXPECT_EQ(out.rgb_at(0, 0), (Rgb{255, 255, 255}));
  // Black adds nothing, white adds 255 * (255 - 128) / 255 = 127.
  EXPECT_EQ(out.rgb_at(1, 0), (Rgb{127, 127, 127}));
}

}  // namespace
}  // namespace app::raster
