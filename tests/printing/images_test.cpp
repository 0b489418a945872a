/*
 * Checks how branding pictures are sized, gathered from a tree of rows and kept between prints.
 * Collecting fills an ImageCache with an entry for each logo or signature row, and scaling then
 * turns an entry into the picture that is drawn. Behind these sits a picture cache that outlives a
 * single ImageCache, is looked up by file identity and a string, and is limited in bytes. Because
 * that cache is shared by the tests in the process, those that depend on its contents or size
 * clear it first.
 */
#include "app/printing/images.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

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
  // The smaller of the two ratios scales both sides: 2000 x 400 in 1140 x 110 takes 110 / 400 =
  // 0.275 and gives 550 x 110. Results are truncated, so 300 x (110 / 300) falls just short of 110
  // in floating point and gives 109. A side never drops below 1, as with 5000 x 10 or a box of
  // zero or negative size.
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

TEST(ScaledImage, ScalesANewPictureAndLeavesTheSourceAlone) {
  const auto src = std::make_shared<const raster::Image>(raster::Image::filled(600, 300, raster::Rgb{10, 20, 30}));
  const raster::Image before = *src;
  const PrintImage image{600, 300, src, std::nullopt};
  const auto scaled = _scaled_image(&image, 1140, 110);
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->width(), 219);
  EXPECT_EQ(scaled->height(), 109);
  // The source is shared with whoever else holds the picture, so scaling must not write to it.
  EXPECT_EQ(*src, before);
  // A box it fits whole gives the source itself: nothing is scaled or copied.
  EXPECT_EQ(_scaled_image(&image, 2000, 2000), src);
  // A null picture passes through as null, so the result of cached_image can be handed over
  // without a check, as print_pictures does.
  EXPECT_EQ(_scaled_image(nullptr, 100, 100), nullptr);
}

TEST(CollectImages, WalksTheWholeTreeByRowIdentity) {
  TempDir dir;
  const std::string png = make_png(dir.path(), "logo.png", 20, 10).string();
  const std::string transparent =
      make_image(dir.path(), "t.png", "-size 20x10 xc:none", "PNG32").string();
  // The three rows name the same file but are separate objects. The cache is keyed by row address,
  // so these locals also keep the keys valid for the whole test.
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
  // The five are nested, twin_a, twin_b, sig and missing. The nested logo is reached through the
  // right column, a box and a background block.
  EXPECT_EQ(cache.size(), 5u);  // five image rows, nothing for other kinds
  for (const RowPtr& row : {nested, twin_a, twin_b, sig}) {
    const PrintImage* img = cached_image(cache, *row);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->source->mode(), raster::Mode::RGBA);
  }
  EXPECT_NE(cached_image(cache, *twin_a), cached_image(cache, *twin_b));
  EXPECT_EQ(cached_image(cache, *sig)->source->pixel(3, 3)[3], 0);  // transparency kept
  // A file that can't be loaded still gets an entry, holding no picture. cached_image gives null
  // both for that and for a row never collected, so contains is needed to tell them apart.
  EXPECT_TRUE(cache.contains(missing.get()));
  EXPECT_EQ(cached_image(cache, *missing), nullptr);
  EXPECT_EQ(cached_image(cache, *outside), nullptr);
}

// A bill's branding pictures, looked up as one print does: the rows' pictures, then each at
// the size it is drawn.
std::shared_ptr<const raster::Image> print_pictures(const std::string& logo_path) {
  const RowPtr logo = logo_row(logo_path);
  // Both the row and this cache are new on each call, so a picture shared by two calls can only
  // come from the longer-lived picture cache. The returned shared pointer keeps the picture alive
  // after this cache is gone.
  ImageCache cache;
  _collect_images({logo}, cache);
  return _scaled_image(cached_image(cache, *logo), 130, 110);
}

double milliseconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(PictureCache, ASecondPrintWithAPhotoAsLogoDecodesNothing) {
  TempDir dir;
  const std::string photo =
      make_image(dir.path(), "photo.jpg", "-size 4000x3000 gradient:red-blue -quality 92").string();
  // Without this, a picture kept earlier could spare the first print its decoding and spoil the
  // comparison of times.
  clear_picture_cache();
  std::shared_ptr<const raster::Image> first;
  std::shared_ptr<const raster::Image> second;
  const double first_ms = milliseconds_of([&] { first = print_pictures(photo); });
  const double second_ms = milliseconds_of([&] { second = print_pictures(photo); });
  std::printf("[ pictures ] a 12-megapixel logo: first print %.1f ms, second %.3f ms\n", first_ms, second_ms);
  // Needed before the equality below, which two null results would also pass.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width(), 130);
  // The width decides: 130 / 4000 = 0.0325, and 3000 x 0.0325 = 97.5 is truncated to 97.
  EXPECT_EQ(first->height(), 97);
  EXPECT_EQ(second, first);  // the very picture kept, not a new decode
  EXPECT_LT(second_ms * 20, first_ms);
}

TEST(PictureCache, AChangedFileIsDecodedAfresh) {
  TempDir dir;
  const std::filesystem::path logo = dir.path() / "logo.png";
  std::filesystem::copy_file(make_png(dir.path(), "red.png", 20, 10), logo);
  const auto red = print_pictures(logo.string());
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->rgb_at(5, 5), (raster::Rgb{255, 0, 0}));
  // The same name and size, new content (as a clerk choosing another logo of the same size).
  const auto blue = make_image(dir.path(), "blue.png", "-size 20x10 xc:blue", "PNG32");
  // The path and the picture's dimensions stay the same, so a cache that went by those alone would
  // still return the red picture.
  std::filesystem::copy_file(blue, logo, std::filesystem::copy_options::overwrite_existing);
  const auto now = print_pictures(logo.string());
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->rgb_at(5, 5), (raster::Rgb{0, 0, 255}));
  std::filesystem::remove(logo);
  // A picture kept from an earlier print must not stand in for a file that has been removed.
  EXPECT_EQ(print_pictures(logo.string()), nullptr);
}

TEST(PictureCache, HoldsAtMostItsBudgetDroppingTheLeastRecentlyUsed) {
  clear_picture_cache();
  const auto picture = [](int side) {
    return CachedPicture{std::make_shared<const raster::Image>(side, side, raster::Mode::RGBA), side, side};
  };
  const int side = 1024;  // 4 MiB each
  // Four pictures more than the budget can hold, so some must be dropped whatever the budget is.
  const int count = static_cast<int>(PICTURE_CACHE_BYTES / (std::size_t{side} * side * 4)) + 4;
  for (int i = 0; i < count; ++i) {
    keep_picture(FileIdentity{1, static_cast<std::uint64_t>(i), 1, 1}, "fit", picture(side));
    // The lookup is itself the use that keeps picture 0 recent. Picture 1 is never looked up in
    // the loop, so it becomes the oldest and goes first.
    if (i > 0) EXPECT_TRUE(find_picture(FileIdentity{1, 0, 1, 1}, "fit"));  // used: kept
  }
  EXPECT_LE(picture_cache_bytes(), PICTURE_CACHE_BYTES);
  EXPECT_TRUE(find_picture(FileIdentity{1, 0, 1, 1}, "fit"));
  EXPECT_FALSE(find_picture(FileIdentity{1, 1, 1, 1}, "fit"));  // the least recently used went
  EXPECT_TRUE(find_picture(FileIdentity{1, static_cast<std::uint64_t>(count - 1), 1, 1}, "fit"));
  // A picture larger than the whole budget is not kept, and drops nothing.
  const std::size_t before = picture_cache_bytes();
  // 4200 x 4200 x 4 is 70,560,000 bytes, about 67 MiB. The check needs a budget below that, so
  // raising PICTURE_CACHE_BYTES past it calls for a larger side here.
  keep_picture(FileIdentity{2, 0, 1, 1}, "fit", picture(4200));
  EXPECT_FALSE(find_picture(FileIdentity{2, 0, 1, 1}, "fit"));
  EXPECT_EQ(picture_cache_bytes(), before);
  // Releases the filler pictures, which would otherwise stay in memory and take up the budget for
  // later tests.
  clear_picture_cache();
}

}  // namespace
}  // namespace app::printing
