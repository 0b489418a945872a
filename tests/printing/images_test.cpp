#include "app/printing/images.h"

#include <gtest/gtest.h>

#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace app::printing {
namespace {

using testing_support::make_image;
using testing_support::make_png;
using testing_support::TempDir;

TEST(FittedSize, TruncatesAndNeverEnlarges) {
  struct Case {
    int w, h, max_w, max_h, want_w, want_h;
  };
  const Case cases[] = {
      {2000, 400, 1140, 110, 550, 110}, {1000, 1000, 130, 110, 110, 110},
      {80, 40, 1140, 110, 80, 40},      {5000, 10, 130, 110, 130, 1},
      {300, 1200, 130, 110, 27, 109},   {600, 300, 550, 65, 130, 65},
      {600, 300, 1140, 110, 219, 109},  {600, 300, 0, 110, 1, 1},
      {600, 300, -5, -5, 1, 1},
  };
  for (const Case& c : cases) {
    const ImageSize got = fitted_size(c.w, c.h, c.max_w, c.max_h);
    EXPECT_EQ(got.width, c.want_w) << c.w << "x" << c.h << " in " << c.max_w << "x" << c.max_h;
    EXPECT_EQ(got.height, c.want_h) << c.w << "x" << c.h << " in " << c.max_w << "x" << c.max_h;
  }
}

TEST(ScaledImage, ReturnsANewFittedImageAndLeavesTheCachedOneAlone) {
  raster::Image src = raster::Image::filled(600, 300, raster::Rgb{10, 20, 30});
  const raster::Image before = src;
  const auto scaled = _scaled_image(&src, 1140, 110);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_EQ(scaled->width(), 219);
  EXPECT_EQ(scaled->height(), 109);
  EXPECT_EQ(src, before);
  const auto same = _scaled_image(&src, 2000, 2000);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, src);
  EXPECT_NE(same->bytes().data(), src.bytes().data());
  EXPECT_FALSE(_scaled_image(nullptr, 100, 100).has_value());
}

TEST(CollectImages, WalksTheWholeTreeByRowIdentity) {
  TempDir dir;
  const std::string png = make_png(dir.path(), "logo.png", 20, 10).string();
  const std::string transparent =
      make_image(dir.path(), "t.png", "-size 20x10 xc:none", "PNG32").string();
  const RowPtr nested = logo_row(png);
  const RowPtr twin_a = logo_row(png);
  const RowPtr twin_b = logo_row(png);
  const RowPtr sig = signature_row(transparent);
  const RowPtr missing = logo_row((dir.path() / "gone.png").string());
  const RowPtr outside = logo_row(png);
  const RowPtr line = line_row("x");
  const RowList rows = {
      twin_a, twin_b, line,
      two_col_row({}, {box_row({bg_block_row({nested}, WHITE)}, 16)}, 550, 30),
      box_row({sig, missing}, 14)};
  ImageCache cache;
  _collect_images(rows, cache);
  EXPECT_EQ(cache.size(), 5u);  // five image rows, nothing for other kinds
  for (const RowPtr& row : {nested, twin_a, twin_b, sig}) {
    const raster::Image* img = cached_image(cache, *row);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->mode(), raster::Mode::RGBA);
  }
  EXPECT_NE(cached_image(cache, *twin_a), cached_image(cache, *twin_b));
  EXPECT_EQ(cached_image(cache, *sig)->pixel(3, 3)[3], 0);  // transparency kept
  EXPECT_TRUE(cache.contains(missing.get()));
  EXPECT_EQ(cached_image(cache, *missing), nullptr);
  EXPECT_EQ(cached_image(cache, *outside), nullptr);
}

}  // namespace
}  // namespace app::printing
