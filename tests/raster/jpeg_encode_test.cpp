#include "app/raster/jpeg_encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/raster/decode.h"

namespace app::raster {
namespace {

// Gradients, hard-edged blocks and pseudo-random noise: every DC and AC path of the coder,
// and chroma that differs between the two rows of each subsampled pair.
Image busy_image(int width, int height) {
  Image img(width, height, Mode::RGB);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = img.row(y);
    for (int x = 0; x < width; ++x, p += 3) {
      seed = seed * 1664525u + 1013904223u;
      const bool block = ((x / 37) + (y / 23)) % 5 == 0;
      p[0] = block ? 5 : static_cast<std::uint8_t>(x * 255 / width);
      p[1] = block ? 150 : static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>(seed >> 24);
    }
  }
  return img;
}

// Bands encoded apart and joined must be byte for byte what one encoder writes with a restart
// marker after every MCU row; heights cover exact quanta, a short last band and a width that
// is not a whole number of MCUs.
TEST(EncodeJpeg, JoinedBandsAreTheBytesOfOneEncoderWithRestarts) {
  struct Case {
    int width, height, strips;
  };
  for (const Case c : {Case{1240, 1754, 4}, Case{1240, 1754, 2}, Case{333, 256, 2},
                       Case{333, 300, 3}, Case{64, 1024, 4}, Case{200, 2000, 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                 std::to_string(c.strips));
    const Image img = busy_image(c.width, c.height);
    const std::vector<std::uint8_t> joined = encode_jpeg(img, 90, JpegOptions{c.strips});
    const std::vector<std::uint8_t> single = encode_jpeg(img, 90, JpegOptions{1});
    EXPECT_EQ(joined, single);
  }
}

// Restart markers change no pixel: the default (banded) page decodes to exactly what a plain
// encoding without them decodes to.
TEST(EncodeJpeg, DefaultBandsDecodeLikeAPlainEncoding) {
  const Image img = busy_image(1240, 1754);
  const std::vector<std::uint8_t> banded = encode_jpeg(img, 90);
  const std::vector<std::uint8_t> plain = encode_jpeg(img, 90, JpegOptions{0});
  const std::optional<Image> a = decode_rgba(banded);
  const std::optional<Image> b = decode_rgba(plain);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->width(), 1240);
  EXPECT_EQ(a->height(), 1754);
  EXPECT_TRUE(std::equal(a->row(0), a->row(0) + 4 * 1240 * 1754, b->row(0)));
}

}  // namespace
}  // namespace app::raster
