/*
 * Feeds the decoder pictures generated into a temporary directory and checks the pixels, sizes and
 * refusals that come back. Full decoding must give RGBA for every source form tried and an empty
 * optional for damaged, oversized or non-image input. Reduced decoding first hands the source size
 * to a callback, which answers with the smallest width and height it can accept, and then returns
 * the picture together with its source size. Pixels are compared through `at`, exactly for
 * lossless sources and within a tolerance for JPEG or half-transparent ones.
 */
#include "app/raster/decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace app::raster {
namespace {

using testing_support::make_image;
using testing_support::read_all;
using testing_support::TempDir;
using testing_support::write_grey_png;

struct Rgba {
  int r, g, b, a;
};

// Reads four bytes, so the image must be RGBA and the point inside it; in a three-byte RGB image
// the alpha would come from the next pixel.
Rgba at(const Image& img, int x, int y) {
  const std::uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(DecodeRgba, EveryPngFormAndCmykJpegBecomesRgba) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string args;
    std::string format;
    Rgba left;   // pixel (0, 0)
    Rgba right;  // pixel (39, 0)
    // Largest difference allowed per channel. Half alpha is 127.5 and may round either way, hence
    // 1; the JPEG cases need more because the format is lossy.
    int tolerance;
  };
  const std::vector<Case> cases = {
      // Palette with a transparent entry (tRNS): left half red, right half transparent.
      {"pal.png", "-size 40x20 xc:none -fill red -draw 'rectangle 0,0 19,19'", "PNG8",
       {255, 0, 0, 255}, {0, 0, 0, 0}, 0},
      {"ga.png", "-size 40x20 xc:'rgba(128,128,128,0.5)' -define png:color-type=4", "",
       {128, 128, 128, 128}, {128, 128, 128, 128}, 1},
      {"s16.png",
       "-size 40x20 xc:'rgb(255,0,0)' -depth 16 -define png:bit-depth=16 "
       "-define png:color-type=6",
       "", {255, 0, 0, 255}, {255, 0, 0, 255}, 0},
      {"grey.jpg", "-size 40x20 xc:gray50 -colorspace Gray", "", {128, 128, 128, 255},
       {128, 128, 128, 255}, 3},
      {"cmyk.jpg", "-size 40x20 xc:red -colorspace CMYK", "", {255, 0, 0, 255},
       {255, 0, 0, 255}, 6},
      // Chosen by content: a PNG whose name says JPEG.
      {"named.jpeg", "-size 40x20 xc:blue", "PNG24", {0, 0, 255, 255}, {0, 0, 255, 255}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = make_image(dir.path(), c.name, c.args, c.format);
    const std::optional<Image> img = decode_rgba_file(path);
    ASSERT_TRUE(img.has_value());
    // Sources without alpha must come out as RGBA too, with alpha 255.
    EXPECT_EQ(img->mode(), Mode::RGBA);
    EXPECT_EQ(img->width(), 40);
    EXPECT_EQ(img->height(), 20);
    // Column 39 lies in the right half, which the palette case leaves unpainted: the fill covers
    // columns 0 to 19 only.
    for (const auto& [got, want] : {std::pair{at(*img, 0, 0), c.left},
                                    std::pair{at(*img, 39, 0), c.right}}) {
      EXPECT_NEAR(got.r, want.r, c.tolerance);
      EXPECT_NEAR(got.g, want.g, c.tolerance);
      EXPECT_NEAR(got.b, want.b, c.tolerance);
      EXPECT_NEAR(got.a, want.a, c.tolerance);
    }
  }
}

TEST(DecodeRgba, NonImagesAndDamagedFilesGiveNothing) {
  TempDir dir;
  const auto text = dir.path() / "logo.png";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // decoder opens the file.
  std::ofstream(text) << "not an image at all";
  const auto empty = dir.path() / "empty.png";
  // The braces matter: with parentheses this would declare a stream named `empty` instead of
  // creating the file.
  std::ofstream{empty};
  const auto good = make_image(dir.path(), "good.png", "-size 64x64 plasma:", "PNG24");
  const std::string bytes = read_all(good);
  const auto cut = dir.path() / "cut.png";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  const auto jpg = make_image(dir.path(), "good.jpg", "-size 64x64 plasma:");
  const std::string jbytes = read_all(jpg);
  const auto jcut = dir.path() / "cut.jpg";
  // Forty bytes end within the headers, before any picture data; a single quantization table alone
  // needs 64 values.
  std::ofstream(jcut, std::ios::binary) << jbytes.substr(0, 40);
  // Cut inside the picture data: libjpeg would fill the rest with grey and call it done.
  const auto jhalf = dir.path() / "half.jpg";
  std::ofstream(jhalf, std::ios::binary) << jbytes.substr(0, jbytes.size() / 2);

  // A missing file and a directory must also give an empty optional, not an exception.
  for (const auto& path :
       {text, empty, cut, jcut, jhalf, dir.path() / "missing.png", dir.path()}) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(decode_rgba_file(path).has_value());
  }
  // The uncut original decodes, so the refusal of its first half comes from the cut and not from
  // the kind of PNG.
  EXPECT_TRUE(decode_rgba_file(good).has_value());
}

// The body runs in a child process, so the 200 MiB address-space limit does not touch the other
// tests. Exit code 0 means the decoder returned nothing; running out of memory would end the child
// differently.
TEST(DecodeRgba, AFileThatIsNoPictureIsNotReadOn) {
  // /dev/zero never ends: reading it whole before recognising it runs out of memory.
  EXPECT_EXIT(
      {
        testing_support::limit_address_space(200LL << 20);
        std::_Exit(decode_rgba_file("/dev/zero").has_value() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DecodeRgba, RefusesImagesAboveThePixelCap) {
  TempDir dir;
  const auto big = dir.path() / "big.png";
  // 10000 x 9001 is 90,010,000 pixels. The 300 x 200 file below comes from the same writer and
  // decodes, so only the size can explain the refusal.
  write_grey_png(big, 10000, 9001, 0);  // just over the cap, a few hundred kB on disk
  EXPECT_FALSE(decode_rgba_file(big).has_value());
  const auto small = dir.path() / "small.png";
  write_grey_png(small, 300, 200, 0);
  EXPECT_TRUE(decode_rgba_file(small).has_value());
}

// Reduced decoding keeps what the picture shows: each side at least its minimum, colours of
// large areas unchanged, transparency weighting the colour of a box.
TEST(DecodeReduced, KeepsTheMinimumAndTheColours) {
  TempDir dir;
  // `w` must be even: each half is `w / 2` wide, and an odd width would lose a pixel and fail the
  // source size check.
  const auto two_halves = [&](const char* name, int w, int h, const std::string& extra) {
    return make_image(dir.path(), name,
                      "-size " + std::to_string(w / 2) + "x" + std::to_string(h) + " xc:red -size " +
                          std::to_string(w / 2) + "x" + std::to_string(h) + " xc:blue +append " + extra);
  };
  struct Case {
    std::filesystem::path file;
    int min_w, min_h;
    int source_w, source_h;
  };
  const Case cases[] = {
      {two_halves("photo.jpg", 4000, 3000, "-quality 92"), 292, 220, 4000, 3000},
      {two_halves("scan.png", 3000, 2000, ""), 300, 300, 3000, 2000},
      {two_halves("interlaced.png", 800, 400, "-interlace PNG"), 100, 100, 800, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    // The callback sees the size of the source, not of the reduced picture, and its answer is a
    // lower bound for each side.
    const auto got = decode_rgba_file_reduced(c.file, [&](int w, int h) {
      EXPECT_EQ(w, c.source_w);
      EXPECT_EQ(h, c.source_h);
      return std::pair<int, int>{c.min_w, c.min_h};
    });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->source_width, c.source_w);
    EXPECT_EQ(got->source_height, c.source_h);
    const Image& img = got->image;
    EXPECT_GE(img.width(), c.min_w);
    EXPECT_GE(img.height(), c.min_h);
    // For the photo this allows widths from 292 to 591 and heights from 220 to 447.
    EXPECT_LT(img.width(), 2 * c.min_w + 8);  // reduced, not merely copied
    EXPECT_LT(img.height(), 2 * c.min_h + 8);
    // Sampled at a quarter and three quarters of the width, far from the seam where averaging
    // mixes red and blue.
    const Rgba left = at(img, img.width() / 4, img.height() / 2);
    const Rgba right = at(img, img.width() * 3 / 4, img.height() / 2);
    EXPECT_GT(left.r, 240);
    EXPECT_LT(left.b, 15);
    EXPECT_GT(right.b, 240);
    EXPECT_LT(right.r, 15);
    EXPECT_EQ(right.a, 255);
  }

  // A strip of 1 x 100,000 px for a page of 1240 x 1754: only its length is reduced.
  const auto strip_file = dir.path() / "strip.png";
  write_grey_png(strip_file, 1, 100000, 90);
  const auto strip = decode_rgba_file_reduced(strip_file, [](int, int) { return std::pair<int, int>{2480, 3508}; });
  ASSERT_TRUE(strip.has_value());
  // The source is narrower than the 2480 asked for: the minimum limits reduction and never
  // enlarges, so the width stays 1.
  EXPECT_EQ(strip->image.width(), 1);
  EXPECT_GE(strip->image.height(), 3508);
  EXPECT_LT(strip->image.height(), 2 * 3508);
  // The last row matters because a box at the end may cover fewer source rows; it must still
  // average to 90, not darken.
  for (const int y : {0, strip->image.height() / 2, strip->image.height() - 1}) {
    const Rgba p = at(strip->image, 0, y);
    EXPECT_EQ(std::vector<int>({p.r, p.g, p.b, p.a}), std::vector<int>({90, 90, 90, 255}));
  }

  // A transparent pixel beside an opaque red one: the box is red, half covered.
  const auto pair = make_image(dir.path(), "pair.png", "-size 1x1 xc:none -size 1x1 xc:red +append", "PNG32");
  const auto mixed = decode_rgba_file_reduced(pair, [](int, int) { return std::pair<int, int>{1, 1}; });
  ASSERT_TRUE(mixed.has_value());
  ASSERT_EQ(mixed->image.width(), 1);
  const Rgba m = at(mixed->image, 0, 0);
  // Weighted by alpha, red is (0 * 0 + 255 * 255) / 255 = 255; a plain average would give about
  // 128. Alpha itself is averaged plainly: 255 / 2 = 127.5.
  EXPECT_EQ(std::vector<int>({m.r, m.g, m.b}), std::vector<int>({255, 0, 0}));
  EXPECT_NEAR(m.a, 128, 1);
}

TEST(DecodeReduced, PicturesOfTheUsualSizesDecodeExactlyAsUsual) {
  TempDir dir;
  for (const char* name : {"logo.png", "logo.jpg"}) {
    const auto file = make_image(dir.path(), name, "-size 300x120 gradient:red-blue");
    // 300 x 120 is less than twice 292 x 110, so halving either side would fall below the minimum
    // and the picture stays whole.
    const auto reduced = decode_rgba_file_reduced(file, [](int, int) { return std::pair<int, int>{292, 110}; });
    ASSERT_TRUE(reduced.has_value());
    // Compares with an optional, so a failed full decode counts as a mismatch too.
    EXPECT_EQ(reduced->image, decode_rgba_file(file)) << name;
  }
}

}  // namespace
}  // namespace app::raster
