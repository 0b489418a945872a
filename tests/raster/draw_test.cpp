/*
 * Draws shapes and pastes pictures onto tiny images, then reads single pixels back to pin down
 * edges, clipping and blending. `Draw` works directly on the image it is given, so results are
 * read from that image. Corners are inclusive throughout, and coordinates outside the image are
 * cut off.
 */
#include "app/raster/draw.h"

#include <gtest/gtest.h>

namespace app::raster {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};

TEST(Draw, LinesAndRectanglesUseInclusiveCornersAndClip) {
  Image img = Image::filled(20, 10, kWhite);
  Draw draw(img);
  draw.line(2, 1, 6, 1, kRed);
  EXPECT_EQ(img.rgb_at(2, 1), kRed);
  EXPECT_EQ(img.rgb_at(6, 1), kRed);
  // Both ends are painted, so the line covers x = 2 to 6, five pixels, and stops there.
  EXPECT_EQ(img.rgb_at(7, 1), kWhite);
  EXPECT_EQ(img.rgb_at(1, 1), kWhite);

  draw.rectangle_outline(3, 3, 8, 6, kRed);
  for (const auto& [x, y] : {std::pair{3, 3}, {8, 3}, {3, 6}, {8, 6}, {5, 3}, {3, 5}}) {
    EXPECT_EQ(img.rgb_at(x, y), kRed) << x << "," << y;
  }
  EXPECT_EQ(img.rgb_at(5, 5), kWhite);  // inside not painted
  EXPECT_EQ(img.rgb_at(9, 6), kWhite);

  // Negative and far coordinates are clipped, not errors.
  draw.rectangle_filled(-100, -100, 1, 0, kRed);
  // The far corner (1, 0) is inclusive, so exactly two pixels of this rectangle lie inside the
  // image.
  EXPECT_EQ(img.rgb_at(0, 0), kRed);
  EXPECT_EQ(img.rgb_at(1, 0), kRed);
  EXPECT_EQ(img.rgb_at(2, 0), kWhite);
  draw.line(-5, 9, 1000, 9, kRed);
  EXPECT_EQ(img.rgb_at(19, 9), kRed);
  draw.line(-5, -5, 30, 30, kRed);  // diagonal through the image
  EXPECT_EQ(img.rgb_at(9, 9), kRed);
  draw.rectangle_outline(-10, -10, -1, -1, kRed);  // wholly outside: nothing
}

TEST(Draw, EllipseStaysInsideItsBox) {
  Image img = Image::filled(10, 10, kWhite);
  Draw(img).ellipse_filled(2, 3, 6, 7, kRed);
  EXPECT_EQ(img.rgb_at(4, 5), kRed);  // centre
  // The box is 5 x 5, or 25 pixels; more than 9 must be painted, so a shape shrunk to a 3 x 3
  // block fails.
  int painted = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      if (img.rgb_at(x, y) != kRed) continue;
      ++painted;
      EXPECT_TRUE(x >= 2 && x <= 6 && y >= 3 && y <= 7) << x << "," << y;
    }
  }
  EXPECT_GT(painted, 9);
  EXPECT_EQ(img.rgb_at(2, 3), kWhite);  // corners of the box stay out
}

TEST(PasteOver, BlendsThroughAlphaAndClips) {
  Image page = Image::filled(4, 1, Rgb{200, 200, 200});
  Image pic(3, 1, Mode::RGBA);
  const std::uint8_t px[] = {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 128};
  std::copy(std::begin(px), std::end(px), pic.bytes().begin());
  paste_over(page, pic, -1, 0);  // first picture pixel falls outside
  EXPECT_EQ(page.rgb_at(0, 0), (Rgb{200, 200, 200}));  // transparent
  // Picture pixel 2 has alpha 128 and lands on page pixel 1: 200 * 127 / 255 = 99.6, rounded to
  // 100.
  EXPECT_EQ(page.rgb_at(1, 0), (Rgb{100, 100, 100}));  // half
  EXPECT_EQ(page.rgb_at(2, 0), (Rgb{200, 200, 200}));
  // Now only picture pixel 0 lands on the page; the other two fall past the right edge.
  paste_over(page, pic, 3, 0);
  EXPECT_EQ(page.rgb_at(3, 0), Rgb{});  // opaque black
}

}  // namespace
}  // namespace app::raster
