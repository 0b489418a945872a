/*
 * Checks how a font is picked from candidate lists, when that pick is remembered, which errors
 * come out when it fails, and how opened faces are cached. Each test installs its own lists
 * through ScopedFonts, then looks at the choice directly through _resolve_font or indirectly by
 * measuring and drawing. The order of calls within a test matters, because an earlier call may
 * settle the choice that later ones see.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include "app/platform/fonts.h"
#include "app/text_shaping.h"
#include "app/text_shaping_internal.h"
#include "support/temp_dir.h"
#include "text_shaping/fonts_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace text_shaping_test;
using app::text_shaping::_resolve_font;
using app::text_shaping::MissingFontError;

TEST(FontChoice, FirstExistingCandidateWinsWithItsBoldFlag) {
  {
    ScopedFonts fonts({{"/nonexistent/a.ttf", true}, {kFreeSans, false}, {kMicroHei, true}});
    EXPECT_EQ(_resolve_font().bengali.regular.path, kFreeSans);
    // The skipped first entry has its flag set, so an empty bold here shows that the flag is taken
    // from the chosen entry.
    EXPECT_FALSE(_resolve_font().bengali.bold.has_value());
  }
  {
    ScopedFonts fonts({{"/nonexistent/a.ttf", false}, {kMicroHei, true}});
    EXPECT_EQ(_resolve_font().bengali.regular.path, kMicroHei);
    // A set flag gives a bold face in the same file, at index 1 instead of 0.
    EXPECT_EQ(_resolve_font().bengali.bold, (app::text_shaping::FaceFile{kMicroHei, 1}));
  }
}

TEST(FontChoice, MissingFontIsReportedAndNotRemembered) {
  // These are Windows paths, absent on the Linux test machine, so the whole list is tried and the
  // message must name each path in order.
  ScopedFonts fonts(app::platform::windows_bengali_font_candidates());
  try {
    app::text_shaping::measure_text("x", 24);
    FAIL() << "no error";
  } catch (const MissingFontError& e) {
    EXPECT_STREQ(e.what(),
                 "No Bengali-capable font found (checked: C:/Windows/Fonts/kalpurush.ttf, "
                 "C:/Windows/Fonts/Nirmala.ttc, C:/Windows/Fonts/vrinda.ttf, "
                 "C:/Windows/Fonts/Shonar.ttf)");
  }
  app::raster::Image img = app::raster::Image::filled(20, 20, {255, 255, 255});
  // Drawing must report the missing font just as measuring did, even straight after a failed
  // lookup.
  EXPECT_THROW(app::text_shaping::draw_text(img, {0, 0}, "x", 24), MissingFontError);

  // Empty text never looks for a font and leaves the image alone.
  const app::raster::Image before = img;
  EXPECT_EQ(app::text_shaping::measure_text("", 24), 0);
  EXPECT_EQ(app::text_shaping::draw_text(img, {0, 0}, "", 24, true), 0);
  EXPECT_EQ(img, before);
}

TEST(FontChoice, FontInstalledLaterIsFoundAndThenKept) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "late.ttf").string();
  ScopedFonts fonts({{path, false}});
  // This failure must not be stored: the same path is looked up again below, once the file has
  // been copied there.
  EXPECT_THROW(app::text_shaping::measure_text("ab", 24), MissingFontError);
  fs::copy_file(kFreeSans, path);
  const int width = app::text_shaping::measure_text("ab", 24);
  EXPECT_GT(width, 0);
  // Once chosen it stays chosen, even after the file is gone; the shaping font stays cached.
  fs::remove(path);
  EXPECT_EQ(_resolve_font().bengali.regular.path, path);
  EXPECT_EQ(app::text_shaping::measure_text("ab", 24), width);
}

TEST(FontChoice, DirectoryAtACandidatePathIsChosenAndFailsWhenRead) {
  testing_support::TempDir dir;
  // The directory passes the existence check and so wins over the usable font after it. The
  // failure comes only on reading, with a different exception type for measuring than for drawing,
  // and does not lead to the second candidate.
  ScopedFonts fonts({{dir.path().string(), false}, {kFreeSans, false}});
  EXPECT_THROW(app::text_shaping::measure_text("ab", 24), fs::filesystem_error);
  app::raster::Image img = app::raster::Image::filled(20, 20, {255, 255, 255});
  EXPECT_THROW(app::text_shaping::draw_text(img, {0, 0}, "ab", 24), app::text_shaping::FontError);
  EXPECT_EQ(_resolve_font().bengali.regular.path, dir.path().string());  // not revisited
}

TEST(FontChoice, LinuxListPairsABengaliFaceWithALatinFaceAndRealBoldFiles) {
  using app::text_shaping::FaceFile;
  const auto bengali = app::platform::linux_bengali_font_candidates();
  const auto latin = app::platform::linux_latin_font_candidates();
  struct Want {
    // Indexed in step with the Bengali list, so each row needs one entry per candidate.
    std::vector<bool> present;  // which Bengali candidates exist (Latin ones: Noto with the first)
    FaceFile bengali;
    std::optional<FaceFile> bengali_bold;
    FaceFile latin;
    std::optional<FaceFile> latin_bold;
  };
  const Want cases[] = {
      {{true, true, true}, {kNotoBengali, 0}, FaceFile{kNotoBengaliBold, 0}, {kNotoSans, 0},
       FaceFile{kNotoSansBold, 0}},
      // Without Noto: Lohit (no bold of its own: emboldened) beside FreeSans and its bold file.
      {{false, true, true}, {kLohit, 0}, std::nullopt, {kFreeSans, 0}, FaceFile{kFreeSansBold, 0}},
      // FreeSans alone draws both scripts.
      {{false, false, true}, {kFreeSans, 0}, FaceFile{kFreeSansBold, 0}, {kFreeSans, 0},
       FaceFile{kFreeSansBold, 0}},
  };
  for (const auto& c : cases) {
    std::vector<app::platform::FontCandidate> b = bengali;
    std::vector<app::platform::FontCandidate> l = latin;
    for (std::size_t i = 0; i < b.size(); ++i) {
      // Only the path is spoiled; the entry keeps its position and its other settings, so the
      // order of preference is still what is tested.
      if (!c.present[i]) b[i].path = "/nonexistent" + b[i].path;
    }
    // For the second row, false, true, true, this hides the first entry of both lists: Bengali
    // falls to Lohit, and Latin falls to FreeSans with its own bold file.
    if (!c.present[0]) l[0].path = "/nonexistent" + l[0].path;
    ScopedFonts fonts(b, l);
    const auto choice = _resolve_font();
    EXPECT_EQ(choice.bengali.regular, c.bengali);
    EXPECT_EQ(choice.bengali.bold, c.bengali_bold) << c.bengali.path;
    EXPECT_EQ(choice.latin.regular, c.latin);
    EXPECT_EQ(choice.latin.bold, c.latin_bold) << c.bengali.path;
  }
}

TEST(FtFaceCache, NinthCombinationDropsTheLeastRecentlyUsed) {
  ScopedFonts fonts({{kFreeSans, false}});
  // Latin letters and a Bengali consonant with a vowel sign, so the image comparison at the end
  // covers both scripts.
  const std::string text = "Ab \u0995\u09bf";
  app::raster::Image first = app::raster::Image::filled(100, 40, {255, 255, 255});
  app::text_shaping::draw_text(first, {2, 2}, text, 20);
  const auto face20 = app::text_shaping::_ft_face(kFreeSans, 0, 20);
  EXPECT_EQ(app::text_shaping::_ft_face(kFreeSans, 0, 20), face20);  // a hit
  // Sizes 21 to 28 add eight combinations to size 20, nine in all. Size 20 is not used inside the
  // loop, which makes it the oldest when the ninth arrives.
  for (int size = 21; size <= 28; ++size) {
    app::raster::Image scratch = app::raster::Image::filled(100, 40, {255, 255, 255});
    app::text_shaping::draw_text(scratch, {2, 2}, text, size);
  }
  // Size 20 was dropped: asking again opens a new face, which draws identically.
  EXPECT_NE(app::text_shaping::_ft_face(kFreeSans, 0, 20), face20);
  app::raster::Image again = app::raster::Image::filled(100, 40, {255, 255, 255});
  app::text_shaping::draw_text(again, {2, 2}, text, 20);
  // Compares whole images, so a reopened face that rendered even one pixel differently would fail.
  EXPECT_EQ(again, first);
}

}  // namespace
