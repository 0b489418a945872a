#include "app/raster/decode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace app::raster {
namespace {

using testing_support::make_image;
using testing_support::TempDir;

struct Rgba {
  int r, g, b, a;
};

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
    EXPECT_EQ(img->mode(), Mode::RGBA);
    EXPECT_EQ(img->width(), 40);
    EXPECT_EQ(img->height(), 20);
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
  std::ofstream(text) << "not an image at all";
  const auto empty = dir.path() / "empty.png";
  std::ofstream{empty};
  const auto good = make_image(dir.path(), "good.png", "-size 64x64 plasma:", "PNG24");
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto cut = dir.path() / "cut.png";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  const auto jpg = make_image(dir.path(), "good.jpg", "-size 64x64 plasma:");
  std::ifstream jin(jpg, std::ios::binary);
  std::string jbytes((std::istreambuf_iterator<char>(jin)), std::istreambuf_iterator<char>());
  const auto jcut = dir.path() / "cut.jpg";
  std::ofstream(jcut, std::ios::binary) << jbytes.substr(0, 40);
  // Cut inside the picture data: libjpeg would fill the rest with grey and call it done.
  const auto jhalf = dir.path() / "half.jpg";
  std::ofstream(jhalf, std::ios::binary) << jbytes.substr(0, jbytes.size() / 2);

  for (const auto& path :
       {text, empty, cut, jcut, jhalf, dir.path() / "missing.png", dir.path()}) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(decode_rgba_file(path).has_value());
  }
  EXPECT_TRUE(decode_rgba_file(good).has_value());
}

TEST(DecodeRgba, AFileThatIsNoPictureIsNotReadOn) {
  // /dev/zero never ends: reading it whole before recognising it runs out of memory.
  EXPECT_EXIT(
      {
        testing_support::limit_address_space(200LL << 20);
        std::_Exit(decode_rgba_file("/dev/zero").has_value() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A valid grey PNG of 10000 x 9001 pixels (just over the cap) compresses to a few hundred kB.
void write_big_grey_png(const std::filesystem::path& path, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(width, 0);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST(DecodeRgba, RefusesImagesAboveThePixelCap) {
  TempDir dir;
  const auto big = dir.path() / "big.png";
  write_big_grey_png(big, 10000, 9001);
  EXPECT_FALSE(decode_rgba_file(big).has_value());
  const auto small = dir.path() / "small.png";
  write_big_grey_png(small, 300, 200);
  EXPECT_TRUE(decode_rgba_file(small).has_value());
}

}  // namespace
}  // namespace app::raster
