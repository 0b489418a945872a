// Our Tk's font code (third_party/tk, the HarfBuzz shaping patch) where a string is shaped in
// pieces, checked against HarfBuzz run on the whole line with the same font file: an invisible
// character just before a piece cut, digits and Latin after Bengali in a face that holds
// Bengali itself (FreeSans), and shaped words of fonts no widget holds kept between uses however
// many such fonts take turns.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/platform/fonts.h"
#include "app/ui/tk/obj.h"
#include "support/gui.h"
#include "support/harfbuzz_reference.h"

namespace tk = app::ui::tk;
using testing_support::GuiSession;
using testing_support::harfbuzz;
using testing_support::printing_face;

namespace {

// The glyphs our Tk draws for `text` in `font`: each glyph's font file and index.
std::vector<std::pair<std::string, unsigned>> tk_glyphs(const tk::Obj& font, const std::string& text) {
  std::vector<std::pair<std::string, unsigned>> out;
  for (const tk::Obj& g : tk::call("::tk::unsupported::shapedGlyphs", font, text).elements()) {
    const std::vector<std::string> f = tk::strings(g);
    out.emplace_back(f[0], static_cast<unsigned>(std::stoul(f[1])));
  }
  return out;
}

// HarfBuzz's glyphs for the whole of `text` in `file`, as tk_glyphs gives them.
std::vector<std::pair<std::string, unsigned>> whole_line_glyphs(const std::string& file, const std::string& text,
                                                                int pixels) {
  std::vector<std::pair<std::string, unsigned>> out;
  for (unsigned g : harfbuzz(file, text, pixels).glyphs) out.emplace_back(file, g);
  return out;
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

long long shaped_pieces() { return tk::call("::tk::unsupported::shapedPieces").to_int(); }

std::string free_sans() {
  for (const auto& c : app::platform::linux_bengali_font_candidates()) {
    if (c.path.find("FreeSans") != std::string::npos) return c.path;
  }
  return {};
}

}  // namespace

TEST(TkFontShaping, AnInvisibleCharacterBeforeAPieceCutKeepsTheWholeLinesGlyphs) {
  GuiSession gui;
  // 42 × ক fill the first piece; the cut falls after the invisible character, before a
  // consonant with a pre-base vowel sign. The Bengali face has no glyph for the invisible
  // characters below, yet HarfBuzz sees them before the consonant in the whole line, so the
  // sign keeps its form inside a word, not the word-initial one.
  const std::string face = printing_face(false);
  ASSERT_FALSE(face.empty());
  const tk::Obj font = tk::list("Noto Sans", -16);
  const char32_t invisibles[] = {0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2060,
                                 0x2066, 0x2067, 0x2068, 0x2069, 0xFEFF, 0x034F};
  for (const char32_t c : invisibles) {
    const tk::Obj invisible = tk::call("format", "%c", static_cast<int>(c));
    for (const std::string after : {"গো", "গৈ", "গে"}) {
      const std::string text = repeated("ক", 42) + invisible.str() + after;
      SCOPED_TRACE(std::to_string(static_cast<unsigned>(c)) + " " + after);
      EXPECT_EQ(tk_glyphs(font, text), whole_line_glyphs(face, text, 16));
      // The same text cut nowhere.
      const std::string short_text = repeated("ক", 2) + invisible.str() + after;
      EXPECT_EQ(tk_glyphs(font, short_text), whole_line_glyphs(face, short_text, 16));
    }
  }
}

TEST(TkFontShaping, InAFaceHoldingBengaliWhatFollowsBengaliIsShapedAsTheWholeLine) {
  GuiSession gui;
  // FreeSans holds Bengali itself: the whole line is one run of one face, and digits,
  // punctuation and Latin words after a Bengali word have HarfBuzz's advances in every piece
  // (8.34 px for a digit at 15 px, where Xft's own advance is 8 px).
  const std::string file = free_sans();
  ASSERT_FALSE(file.empty());
  const int px = 15;
  const tk::Obj font = tk::list("FreeSans", -px);
  const std::string texts[] = {"কলম 0123456789", "কলম, 12.50 (৳) 0987654321", "মোট: 1234 5678 90",
                               "কলম abc def 123456", "কলম 1 2 3 4 5 6 7 8 9 0"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto want = harfbuzz(file, text, px);
    EXPECT_EQ(tk_glyphs(font, text), whole_line_glyphs(file, text, px));
    EXPECT_NEAR(tk::call("font", "measure", font, text).to_int(), (want.width26 + 32) / 64, 1);
  }
}

TEST(TkFontShaping, WordsOfManyFontsNoWidgetHoldsAreShapedOnce) {
  GuiSession gui;
  // Six font descriptions no widget holds take turns in `font measure`: each is built and
  // deleted for every call. A word is shaped the first time only. (Sizes no other test uses:
  // shaped text outlives a session.)
  std::vector<tk::Obj> fonts;
  for (int i = 0; i < 6; ++i) fonts.push_back(tk::list("Noto Sans", -(41 + i)));
  const std::vector<std::string> consonants = {"ক", "খ", "গ", "ঘ", "চ", "ছ", "জ", "ঝ", "ট", "ঠ",
                                               "ড", "ঢ", "ত", "থ", "দ", "ধ", "ন", "প", "ফ", "ব"};
  std::vector<std::string> words;
  for (int i = 0; i < 400; ++i) {
    words.push_back(consonants[i % 20] + "ে" + consonants[(i / 20) % 20] + "া" + consonants[i % 7]);
  }
  const auto pass = [&] {
    std::vector<long long> widths;
    const long long before = shaped_pieces();
    for (const std::string& w : words) {
      for (const tk::Obj& f : fonts) widths.push_back(tk::call("font", "measure", f, w).to_int());
    }
    return std::make_pair(shaped_pieces() - before, widths);
  };
  const auto first = pass();
  const auto second = pass();
  EXPECT_GT(first.first, 0);
  EXPECT_EQ(second.first, 0) << "of " << first.first << " shaped on the first pass";
  EXPECT_EQ(second.second, first.second);
}
