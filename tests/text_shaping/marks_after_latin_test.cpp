// A Bengali sign (vowel sign, hasanta, candrabindu, nukta) right after Latin text has nothing to
// attach to: it is printed in the Bengali face on HarfBuzz's dotted circle, exactly as the
// circle written out shows it and as the screen draws it, and no run ever shapes to glyph 0.
// Digits, danda and spaces after Bengali keep to the Bengali run.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/text_shaping.h"
#include "app/text_shaping_internal.h"
#include "text_shaping/fonts_fixture.h"

namespace {

using namespace text_shaping_test;
namespace ts = app::text_shaping;

constexpr bool B = true;   // the Bengali face
constexpr bool L = false;  // the Latin face
using Runs = std::vector<std::pair<std::string, bool>>;

std::vector<unsigned> glyph_ids(const std::vector<OracleGlyph>& glyphs) {
  std::vector<unsigned> out;
  for (const OracleGlyph& g : glyphs) out.push_back(g.glyph);
  return out;
}

Runs runs_of(const std::string& text, const ts::FontChoice& choice) {
  Runs out;
  for (const ts::FacedRun& run : ts::_face_runs(text, choice)) out.emplace_back(run.text, run.bengali);
  return out;
}

TEST(MarksAfterLatin, SignGoesToTheBengaliFaceOnADottedCircleAndNoRunShapesToGlyphZero) {
  ScopedFonts fonts(app::platform::linux_bengali_font_candidates(),
                    app::platform::linux_latin_font_candidates());
  const ts::FontChoice choice = ts::_resolve_font();
  ASSERT_EQ(choice.bengali.regular.path, kNotoBengali);
  ASSERT_EQ(choice.latin.regular.path, kNotoSans);
  const unsigned circle = hb_shape(kNotoBengali, 0, "\u25cc").at(0).glyph;

  struct Case {
    std::string text;
    Runs runs;
    std::string sign_run;  // the run that holds the sign after Latin ("" for none)
  } cases[] = {
      {"কAিক", {{"ক", B}, {"A", L}, {"িক", B}}, "িক"},
      {"Aিক", {{"A", L}, {"িক", B}}, "িক"},
      {"Ltd.িক", {{"Ltd.", L}, {"িক", B}}, "িক"},
      {"A্ক", {{"A", L}, {"্ক", B}}, "্ক"},
      {"A্যক", {{"A", L}, {"্যক", B}}, "্যক"},  // the hasanta takes the letter after it
      {"Aঁ", {{"A", L}, {"ঁ", B}}, "ঁ"},
      {"A়ক", {{"A", L}, {"়ক", B}}, "়ক"},
      {"Aিঁb", {{"A", L}, {"িঁ", B}, {"b", L}}, "িঁ"},
      {"Tk ি", {{"Tk ", L}, {"ি", B}}, "ি"},
      // Another mark the Latin face lacks moves too, and still never shows glyph 0.
      {"Aa\u0951", {{"Aa", L}, {"\u0951", B}}, ""},
      // Unchanged: digits, danda, spaces and Latin after Bengali, Bengali digits in Latin text.
      {"কি ১২।", {{"কি ১২।", B}}, ""},
      {"মোট 1250 টাকা।", {{"মোট 1250 টাকা।", B}}, ""},
      {"কি box", {{"কি ", B}, {"box", L}}, ""},
      {"Lot ১২ box", {{"Lot ", L}, {"১২", B}, {" box", L}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Runs runs = runs_of(c.text, choice);
    EXPECT_EQ(runs, c.runs);
    int units = 0;  // Noto faces have 1000 units per em
    for (const auto& [run, bengali] : runs) {
      const std::string& font = bengali ? kNotoBengali : kNotoSans;
      const std::vector<OracleGlyph> glyphs = shaped_glyphs(run, font);
      EXPECT_EQ(glyphs, hb_shape(font, 0, run)) << run;
      for (const OracleGlyph& g : glyphs) {
        EXPECT_NE(g.glyph, 0u) << "missing glyph in \"" << run << "\"";
        units += g.x_advance;
      }
      if (run != c.sign_run) continue;
      // As the circle written out: the sign and the letters after it, one circle.
      EXPECT_TRUE(bengali);
      EXPECT_EQ(glyph_ids(glyphs), glyph_ids(hb_shape(kNotoBengali, 0, "\u25cc" + run)));
      EXPECT_EQ(std::count_if(glyphs.begin(), glyphs.end(),
                              [&](const OracleGlyph& g) { return g.glyph == circle; }),
                1);
    }
    EXPECT_EQ(ts::measure_text(c.text, 1000), units);
  }
}

TEST(MarksAfterLatin, OneFaceForBothScriptsShapesTheSignInABengaliRunToo) {
  // FreeSans draws both scripts: the sign still leaves the Latin run, so HarfBuzz shapes it as
  // Bengali (on the circle) and not as a Latin letter's accent.
  ScopedFonts fonts({{kFreeSans, false}});
  const ts::FontChoice choice = ts::_resolve_font();
  EXPECT_EQ(runs_of("Ltd.িক", choice), (Runs{{"Ltd.", L}, {"িক", B}}));
  const auto glyphs = shaped_glyphs("িক", kFreeSans);
  EXPECT_EQ(glyph_ids(glyphs), glyph_ids(hb_shape(kFreeSans, 0, "\u25cc\u09bf\u0995")));
  int units = 0;
  for (const auto& g : hb_shape(kFreeSans, 0, "Ltd.")) units += g.x_advance;
  for (const auto& g : glyphs) units += g.x_advance;
  const int upem = ts::_hb_font(kFreeSans, 0).upem;
  EXPECT_EQ(ts::measure_text("Ltd.িক", upem), units);
}

}  // namespace
