/*
 * Pastes a solid colour through grey coverage masks and imports grey bytes with different row
 * pitches, checking exact pixel values. Coverage acts as the mixing weight: 0 keeps the target and
 * 255 replaces it. Masks may hang over any edge of the target, and only the overlap is painted.
 */
#include "app/raster/image.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using app::raster::Image;
using app::raster::Mode;
using app::raster::Rgb;

TEST(PasteSolid, MixesByCoverageAndLeavesZeroCoverageAlone) {
  Image img = Image::filled(3, 1, Rgb{100, 100, 100});
  const std::uint8_t coverage[] = {0, 128, 255};
  const Image mask = Image::grey_from_bytes(3, 1, coverage, 3);
  paste_solid(img, Rgb{200, 30, 0}, mask, 0, 0);
  EXPECT_EQ(img.rgb_at(0, 0), (Rgb{100, 100, 100}));
  // 100 + (200-100)*128/255 = 150.2; 100 - 70*128/255 = 64.86; 100 - 100*128/255 = 49.8
  EXPECT_EQ(img.rgb_at(1, 0), (Rgb{150, 65, 50}));
  EXPECT_EQ(img.rgb_at(2, 0), (Rgb{200, 30, 0}));
}

TEST(PasteSolid, ClipsAtEveryEdge) {
  const std::uint8_t full[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
  const Image mask = Image::grey_from_bytes(3, 3, full, 3);
  struct Case {
    int x, y;
    // Overlap of the 3 x 3 mask with the 4 x 4 image. At (-1, 1) columns 0 to 1 and rows 1 to 3
    // remain, so 2 * 3 = 6; at (-3, 0) the mask only touches the edge and paints nothing.
    int painted;
  } cases[] = {{-2, -2, 1},
               {3, 3, 1},
               {-1, 1, 6},
               {2, -1, 4},
               {-3, 0, 0},
               {4, 4, 0},
               {-1000000000, 2000000000, 0},
               {1, 1, 9}};
  for (const Case& c : cases) {
    Image img = Image::filled(4, 4, Rgb{255, 255, 255});
    paste_solid(img, Rgb{0, 0, 0}, mask, c.x, c.y);
    int painted = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) painted += img.rgb_at(x, y) == Rgb{0, 0, 0};
    EXPECT_EQ(painted, c.painted) << c.x << "," << c.y;
  }
}

TEST(PasteSolid, RgbaTargetBecomesOpaqueWhereFullyCovered) {
  Image img(2, 1, Mode::RGBA);
  const std::uint8_t coverage[] = {255, 0};
  paste_solid(img, Rgb{1, 2, 3}, Image::grey_from_bytes(2, 1, coverage, 2), 0, 0);
  EXPECT_EQ(img.pixel(0, 0)[3], 255);
  // A new RGBA image starts with alpha 0, and zero coverage leaves it so.
  EXPECT_EQ(img.pixel(1, 0)[3], 0);
  // The mask must be a grey image; an RGBA one is refused with an exception.
  EXPECT_THROW(paste_solid(img, Rgb{}, img, 0, 0), std::invalid_argument);
}

TEST(GreyFromBytes, HonoursPaddedAndNegativePitch) {
  // Two rows of two pixels, each row padded to four bytes.
  const std::uint8_t padded[] = {1, 2, 99, 99, 3, 4, 99, 99};
  // The pitch is the distance in bytes between row starts, so the 99s are stepped over.
  const Image down = Image::grey_from_bytes(2, 2, padded, 4);
  EXPECT_EQ(down.bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // Bottom-up storage: the top row is the last in memory.
  const Image up = Image::grey_from_bytes(2, 2, padded + 4, -4);
  // The pointer names the top row, here {3, 4}, and the pitch of -4 steps back to {1, 2}.
  EXPECT_EQ(up.bytes(), (std::vector<std::uint8_t>{3, 4, 1, 2}));
}

}  // namespace
