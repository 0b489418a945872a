// Printed Bengali with the system's font lists: every office text shapes to exactly what
// HarfBuzz's own hb-shape gives with the chosen Bengali face, never with a visible hasanta, and
// the Latin runs of a mixed line come from the Latin face.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/text_shaping.h"
#include "app/text_shaping_internal.h"
#include "text_shaping/fonts_fixture.h"

namespace {

using namespace text_shaping_test;
namespace ts = app::text_shaping;

const std::vector<std::string> kOfficeTexts = {
    "ভ্যাট", "শুল্ক", "বন্দর", "গ্রাম", "উষ্ণ", "পণ্য", "অতিরিক্ত", "মন্ত্রণালয়", "স্বাস্থ্য",
    "মেসার্স করিম ট্রেডার্স", "মোঃ আব্দুর রহমান", "বাড়ি ১২, রোড ৫, আগ্রাবাদ, চট্টগ্রাম",
    "দ্বিতীয় কিস্তি", "বিদ্যুৎ বিল", "মালামাল চট্টগ্রাম বন্দর থেকে খালাস করা হয়েছে।",
    "কাস্টমস ডিউটি ও অগ্রিম আয়কর", "সিএন্ডএফ এজেন্ট লাইসেন্স নং ৩৪৫",
};

TEST(BengaliPrint, OfficeTextsShapeAsHbShapeWithTheBengaliFaceAndNoVisibleHasanta) {
  ScopedFonts fonts(app::platform::linux_bengali_font_candidates(),
                    app::platform::linux_latin_font_candidates());
  const ts::FontChoice choice = ts::_resolve_font();
  ASSERT_EQ(choice.bengali.regular.path, kNotoBengali);
  const unsigned hasanta = hb_shape(kNotoBengali, 0, "\u09cd").back().glyph;

  for (const std::string& text : kOfficeTexts) {
    const auto runs = ts::_face_runs(text, choice);
    ASSERT_EQ(runs.size(), 1u) << text;  // one Bengali run: digits and danda included
    ASSERT_TRUE(runs[0].bengali) << text;
    const auto glyphs = shaped_glyphs(text, kNotoBengali);
    EXPECT_EQ(glyphs, hb_shape(kNotoBengali, 0, text)) << text;
    for (const auto& g : glyphs) EXPECT_NE(g.glyph, hasanta) << text;
    // Bold comes from the real bold file, shaped the same way.
    int bold_units = 0;
    for (const auto& g : hb_shape(kNotoBengaliBold, 0, text)) bold_units += g.x_advance;
    EXPECT_EQ(ts::measure_text(text, 1000, true), bold_units) << text;
  }
}

TEST(BengaliPrint, MixedLineTakesLatinRunsFromTheLatinFaceAndDrawsWhatItMeasures) {
  ScopedFonts fonts(app::platform::linux_bengali_font_candidates(),
                    app::platform::linux_latin_font_candidates());
  const ts::FontChoice choice = ts::_resolve_font();
  const std::string line = "Invoice INV-042: ভ্যাট ও শুল্ক (Chattogram Port) Tk 1,500.00";
  const auto runs = ts::_face_runs(line, choice);
  std::string joined;
  int total_units_at_1000 = 0;  // Noto faces have 1000 units per em
  for (const auto& run : runs) {
    joined += run.text;
    const std::string& font = run.bengali ? kNotoBengali : kNotoSans;
    const auto oracle = hb_shape(font, 0, run.text);
    for (const auto& g : oracle) {
      EXPECT_NE(g.glyph, 0u) << "missing glyph in \"" << run.text << "\"";
      total_units_at_1000 += g.x_advance;
    }
    EXPECT_EQ(shaped_glyphs(run.text, font), oracle) << run.text;
  }
  EXPECT_EQ(joined, line);
  ASSERT_GE(runs.size(), 3u);
  EXPECT_FALSE(runs.front().bengali);
  EXPECT_EQ(runs.front().text.rfind("Invoice INV-042: ", 0), 0u);
  EXPECT_FALSE(runs.back().bengali);
  EXPECT_EQ(ts::measure_text(line, 1000), total_units_at_1000);

  app::raster::Image img = app::raster::Image::filled(900, 60, {255, 255, 255});
  EXPECT_EQ(ts::draw_text(img, {4, 8}, line, 24), ts::measure_text(line, 24));
  const Box box = ink_box(img);
  EXPECT_LE(box.right, 4 + ts::measure_text(line, 24) + 2);
  EXPECT_GT(box.top, 8 - 1);
}

TEST(BengaliPrint, EachFontFileIsReadOncePerProcess) {
  ScopedFonts fonts(app::platform::linux_bengali_font_candidates(),
                    app::platform::linux_latin_font_candidates());
  const std::size_t before = ts::_font_file_reads();
  app::raster::Image img = app::raster::Image::filled(600, 60, {255, 255, 255});
  for (int size = 14; size <= 40; size += 2) {  // more sizes than the face cache holds
    for (const bool bold : {false, true}) {
      ts::draw_text(img, {0, 0}, "করিম Traders ১২৩", size, bold);
      ts::measure_text("করিম Traders ১২৩", size, bold);
    }
  }
  // Four files at most (two faces in two weights), each read at most once, whatever ran before.
  EXPECT_LE(ts::_font_file_reads() - before, 4u);
  const std::size_t after = ts::_font_file_reads();
  ts::draw_text(img, {0, 0}, "আবার again", 50, true);
  EXPECT_EQ(ts::_font_file_reads(), after);
}

}  // namespace
