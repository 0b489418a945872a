// Bengali in our Tk (third_party/tk, the HarfBuzz shaping patch), checked against HarfBuzz run
// directly on the Bengali face printed documents use: widths, glyphs and the face itself, the
// insertion cursor and clicks landing on cluster starts in every editable widget, real key
// events typed under the test display's Bengali keyboard, a text widget tag edge inside a
// cluster; and text that once broke it: U+0000, widths past the range of an int in 1/64 px, the
// test command after the application is destroyed, and long or degenerate lines timed against
// Latin lines as long in the same widget; the shaped-text cache: one memory bound for all fonts
// and for one line longer than it, and a long text shaped once however often it is redrawn.

#include <gtest/gtest.h>
#include <hb.h>
#include <malloc.h>
#include <tk.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/ui/tk/obj.h"
#include "app/utils/text.h"
#include "support/gui.h"
#include "support/harfbuzz_reference.h"
#include "support/temp_dir.h"
#include "ui/tk_text_fixture.h"

// Our Tk's set of invisible characters (third_party/tk, the HarfBuzz shaping patch).
extern "C" int TkUnixFtIsDefaultIgnorable(unsigned int c);

namespace tk = app::ui::tk;
using testing_support::GuiSession;
using testing_support::harfbuzz;
using testing_support::HbResult;
using testing_support::printing_face;
using testing_support::pump;

namespace {

using namespace tk_text_fixture;

// The resident memory of this process in KiB, after the C library has given back what is free
// (a large string freed before would otherwise hide what is allocated after).
// Whether resident memory measures what the program keeps: a sanitizer's allocator holds freed
// blocks in quarantine and adds shadow memory for every page touched.
constexpr bool resident_memory_is_the_programs() {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

long long resident_kib() {
  malloc_trim(0);
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// Milliseconds `work` takes.
double ms(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The medians of `samples` timings of `ours` and of `reference`, taken in turns so that a load
// that comes and goes weighs on both alike.
std::pair<double, double> interleaved_medians(int samples, const std::function<double()>& ours,
                                              const std::function<double()>& reference) {
  std::vector<double> a, b;
  for (int i = 0; i < samples; ++i) {
    a.push_back(ours());
    b.push_back(reference());
  }
  return {median(a), median(b)};
}

// Pieces of text our Tk has shaped so far in this thread (those not found in its cache).
long long shaped_pieces() { return tk::call("::tk::unsupported::shapedPieces").to_int(); }

// At least `chars` characters of words that never repeat: word i spells i + 900 in base 30 with
// consonants, most with a vowel sign.
std::string never_repeating_words(long long chars) {
  static const std::vector<std::string> consonants = {
      "ক", "খ", "গ", "ঘ", "চ", "ছ", "জ", "ঝ", "ট", "ঠ", "ড", "ঢ", "ণ", "ত", "থ",
      "দ", "ধ", "ন", "প", "ফ", "ব", "ভ", "ম", "য", "র", "ল", "শ", "ষ", "স", "হ"};
  static const std::vector<std::string> signs = {"", "া", "ি", "ী", "ু", "ে", "ো"};
  std::string text;
  long long n_chars = 0;
  for (int i = 0; n_chars < chars; ++i) {
    for (int n = i + 30 * 30, d = 0; n > 0; n /= 30, ++d) {
      const std::string& sign = signs[(n + d) % signs.size()];
      text += consonants[n % 30] + sign;
      n_chars += sign.empty() ? 1 : 2;
    }
    text += " ";
    ++n_chars;
  }
  return text;
}

// The bound our Tk keeps its shaped text within, all fonts together.
constexpr long long kShapeCacheKiB = 32 * 1024;

}  // namespace

TEST(TkShaping, WidthsAndGlyphsAreHarfBuzzsInThePrintingFace) {
  GuiSession gui;
  for (const bool bold : {false, true}) {
    const std::string face = printing_face(bold);
    ASSERT_FALSE(face.empty());
    for (const std::string& text : kTexts) {
      SCOPED_TRACE(text + (bold ? " bold" : ""));
      const HbResult want = harfbuzz(face, text, kPixels);
      const long long width = tk::call("font", "measure", widget_font(bold), text).to_int();
      EXPECT_NEAR(width, (want.width26 + 32) / 64, 1);
      std::vector<unsigned> glyphs;
      for (const tk::Obj& g : tk::call("::tk::unsupported::shapedGlyphs", widget_font(bold), text).elements()) {
        const std::vector<std::string> f = tk::strings(g);
        EXPECT_EQ(f[0], face);  // whatever fontconfig's fallback order for the widget font says
        glyphs.push_back(static_cast<unsigned>(std::stoul(f[1])));
      }
      EXPECT_EQ(glyphs, want.glyphs);
    }
  }
}

namespace {

// The glyph indices Tk draws for `text` in the widget font, each with the file of its face.
std::vector<std::pair<std::string, unsigned>> tk_glyphs(const std::string& text) {
  std::vector<std::pair<std::string, unsigned>> out;
  for (const tk::Obj& g : tk::call("::tk::unsupported::shapedGlyphs", widget_font(false), text).elements()) {
    const std::vector<std::string> f = tk::strings(g);
    out.emplace_back(f[0], static_cast<unsigned>(std::stoul(f[1])));
  }
  return out;
}

// HarfBuzz's glyphs for the whole of `text` in the printing face, as tk_glyphs gives them.
std::vector<std::pair<std::string, unsigned>> whole_line_glyphs(const std::string& text) {
  const std::string face = printing_face(false);
  std::vector<std::pair<std::string, unsigned>> out;
  for (unsigned g : harfbuzz(face, text, kPixels).glyphs) out.emplace_back(face, g);
  return out;
}

// What the X server shows of window `w`, read back with xwd and converted to PPM: an outside
// view of what the widget drew.
std::string pixels(const std::string& w) {
  tk::call("update");
  const testing_support::TempDir dir;
  const std::string xwd = (dir.path() / "w.xwd").string(), ppm = (dir.path() / "w.ppm").string();
  tk::call("exec", "xwd", "-silent", "-id", tk::call("winfo", "id", w), "-out", xwd);
  tk::call("exec", "convert", "xwd:" + xwd, "ppm:" + ppm);
  std::ifstream in(ppm, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Widget `kind` (label, canvas, treeview, entry or text) at `path` in the widget font showing
// `text`, without cursor or focus ring;
// "sel" selects `sel` (code points from, to) with selection colours equal to the normal ones,
// "tag" tags it with a tag of the normal foreground (an edge, nothing visible).
struct Shown {
  const char* kind;
  std::string text;
  std::pair<int, int> sel{0, 0};
  bool tag = false;
};
void show(const std::string& path, const Shown& s) {
  const tk::Obj font = widget_font(false);
  const std::string kind = s.kind;
  if (kind == "label") {
    tk::call("label", path, "-font", font, "-text", s.text, "-width", 12, "-anchor", "w");
  } else if (kind == "canvas") {
    tk::call("canvas", path, "-width", 200, "-height", 40, "-background", "white", "-highlightthickness", 0);
    tk::call(path, "create", "text", 2, 2, "-anchor", "nw", "-font", font, "-text", s.text);
  } else if (kind == "treeview") {
    tk::call("ttk::style", "configure", "Shown.Treeview", "-font", font, "-rowheight", 40);
    tk::call("ttk::treeview", path, "-show", "tree", "-height", 1, "-style", "Shown.Treeview");
    tk::call(path, "column", "#0", "-width", 200);
    tk::call(path, "insert", "", "end", "-text", s.text);
  } else if (kind == "entry") {
    tk::call("entry", path, "-font", font, "-width", 12, "-insertwidth", 0, "-highlightthickness", 0,
             "-exportselection", 0, "-selectborderwidth", 0, "-selectforeground", "black",
             "-foreground", "black", "-selectbackground", "white", "-background", "white");
    tk::call(path, "insert", 0, s.text);
    if (s.sel.second > s.sel.first) tk::call(path, "selection", "range", s.sel.first, s.sel.second);
  } else {
    tk::call("text", path, "-font", font, "-width", 12, "-height", 1, "-insertwidth", 0,
             "-highlightthickness", 0, "-exportselection", 0, "-foreground", "black", "-background",
             "white", "-selectforeground", "black", "-selectbackground", "white",
             "-inactiveselectbackground", "white", "-selectborderwidth", 0);
    tk::call(path, "insert", "end", s.text);
    const auto at = [](int i) { return "1." + std::to_string(i); };
    if (s.sel.second > s.sel.first) tk::call(path, "tag", "add", "sel", at(s.sel.first), at(s.sel.second));
    if (s.tag) {
      tk::call(path, "tag", "configure", "edge", "-foreground", "black");
      tk::call(path, "tag", "add", "edge", at(s.sel.first), at(s.sel.second));
    }
  }
  tk::call("pack", path, "-anchor", "w");
}

// The pixels of each of `shown`, side by side in one window, each in a fresh widget.
std::vector<std::string> pixels_of(const std::vector<Shown>& shown) {
  static int n = 0;
  std::vector<std::string> paths;
  for (const Shown& s : shown) {
    paths.push_back(".px" + std::to_string(n++));
    show(paths.back(), s);
  }
  std::vector<std::string> out;
  for (const std::string& p : paths) out.push_back(pixels(p));
  for (const std::string& p : paths) tk::call("destroy", p);
  return out;
}

}  // namespace

TEST(TkShaping, AMarkWithNothingToAttachToShowsTheDottedCircleInEveryWidget) {
  GuiSession gui;
  // Typed vowel sign first, a hasanta left alone, a sign after a space: HarfBuzz (and the
  // printed bill) draw U+25CC for the mark, exactly as for the text with U+25CC written out.
  struct Case {
    std::string stored, written_out;
  };
  const Case cases[] = {{"িকরণ", "◌িকরণ"}, {"্র", "◌্র"}, {"ক ি", "ক ◌ি"}, {"িকছু", "◌িকছু"}};
  const unsigned circle = harfbuzz(printing_face(false), "\u25CC", kPixels).glyphs.at(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const auto glyphs = tk_glyphs(c.stored);
    EXPECT_EQ(glyphs, whole_line_glyphs(c.stored));
    EXPECT_EQ(std::count_if(glyphs.begin(), glyphs.end(), [&](const auto& g) { return g.second == circle; }), 1);
    for (const char* kind : {"entry", "label", "treeview", "text"}) {
      const std::vector<std::string> px = pixels_of({{kind, c.stored}, {kind, c.written_out}});
      ASSERT_FALSE(px[0].empty()) << kind;
      EXPECT_TRUE(px[0] == px[1]) << kind << ": drawn otherwise than with the circle written out";
    }
  }
}

TEST(TkShaping, ATagEdgeOrASelectionInsideAClusterShowsNoCircle) {
  GuiSession gui;
  // The text has no orphan mark: a range edge inside "ক্ষ" or "কি" draws what the whole text
  // draws (tag and selection colours equal the normal ones, so only a cut would show).
  EXPECT_TRUE(pixels_of({{"entry", "কি", {1, 2}}, {"entry", "কি"}}) ==
              pixels_of({{"entry", "কি"}, {"entry", "কি"}}));
  for (const Shown& cut : {Shown{"text", "ক্ষ", {1, 3}, true}, Shown{"text", "ক্ষ", {2, 3}, true},
                           Shown{"text", "কি", {1, 2}}, Shown{"text", "ক্ষ", {1, 2}}}) {
    EXPECT_TRUE(pixels_of({cut}) == pixels_of({{"text", cut.text}}))
        << cut.text << " " << cut.sel.first << "-" << cut.sel.second << (cut.tag ? " tag" : " sel");
  }
}

TEST(TkShaping, TextAfterAnElidedRangeInsideAClusterShowsNoCircle) {
  GuiSession gui;
  // The visible text starts inside a cluster of the stored text: "ি" of "কি" after an elided
  // "ক". Its width is its sign's alone: font measure of it (which holds the circle a text of its
  // own shows) less the circle. (A font edge inside a cluster no longer cuts it: see
  // AClusterCutByATagOrTheSelectionIsDrawnWholeInItsFirstCharactersStyle.)
  tk::call("text", ".t", "-font", widget_font(false), "-width", 20, "-height", 2);
  tk::call(".t", "insert", "end", "কি");
  tk::call(".t", "tag", "configure", "t", "-elide", 1);
  tk::call(".t", "tag", "add", "t", "1.0", "1.1");
  tk::call("pack", ".t");
  pump();
  // The visible part runs from 1.1 to the end of the line.
  const std::vector<std::string> box = tk::strings(tk::call(".t", "bbox", "1.1"));
  const std::vector<std::string> line = tk::strings(tk::call(".t", "dlineinfo", "1.0"));
  ASSERT_EQ(box.size(), 4u);
  const long long width = std::stoll(line[0]) + std::stoll(line[2]) - std::stoll(box[0]);
  const long long circle = (harfbuzz(printing_face(false), "\u25CC", kPixels).width26 + 32) / 64;
  const std::string rest = tk::call(".t", "get", "1.1", "1.end").str();
  EXPECT_NEAR(width, tk::call("font", "measure", widget_font(false), rest).to_int() - circle, 1);
  tk::call("destroy", ".t");
}

TEST(TkShaping, LongWordsAndSignsAfterASpaceGetTheWholeLinesGlyphsAndFace) {
  GuiSession gui;
  // Words past the length at which a line is shaped in parts (128 bytes), hand-written and
  // generated: consonants, conjuncts and vowel signs, pre-base ones included, without a space.
  std::vector<std::string> texts = {
      "কাস্টমসশুল্কভ্যাটচট্টগ্রামবন্দরমেসার্সরহিমট্রেডার্সকিরণবৈশাখীকোম্পানি",
      "মেসার্সরহিমট্রেডার্সমেসার্সরহিমট্রেডার্সমেসার্সরহিমট্রেডার্সমেসার্সরহিমট্রেডার্স",
      "কিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকিকি",
      "কোম্পানিকোম্পানিকোম্পানিকোম্পানিকোম্পানিকোম্পানিকোম্পানিকোম্পানিকোম্পানিকোম্পানি",
      // Common characters after a space stay in the Bengali face, as the whole line does.
      "হলো ।", "মোট 1250 টাকা", "হলো। মোট ১২৫০ টাকা। (ভ্যাট সহ) ৫%, ১০/১২/২০২৬", "কিরণ ।। ১ ২ - ?"};
  std::mt19937 rng(36);
  const auto pick = [&rng](const std::vector<char32_t>& from) { return from[rng() % from.size()]; };
  std::vector<char32_t> consonants;
  for (char32_t c = 0x0995; c <= 0x09B9; ++c) {
    if (c != 0x09A9 && c != 0x09B1 && (c < 0x09B3 || c > 0x09B5)) consonants.push_back(c);
  }
  const std::vector<char32_t> signs = {0x09BE, 0x09BF, 0x09C0, 0x09C1, 0x09C2, 0x09C7, 0x09C8, 0x09CB, 0x09CC};
  for (int w = 0; w < 40; ++w) {
    std::u32string word;
    for (int s = 30 + static_cast<int>(rng() % 40); s > 0; --s) {
      word += pick(consonants);
      if (rng() % 4 == 0) word += {0x09CD, pick(consonants)};
      if (rng() % 2 == 0) word += pick(signs);
    }
    texts.push_back(app::text::encode(word));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(tk_glyphs(text), whole_line_glyphs(text));
    EXPECT_NEAR(tk::call("font", "measure", widget_font(false), text).to_int(),
                (harfbuzz(printing_face(false), text, kPixels).width26 + 32) / 64, 1);
  }
}

namespace {

std::string times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

long occurrences(const std::string& text, const std::string& part) {
  long n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace

TEST(TkShaping, DefaultIgnorablesAreHiddenInEveryWidgetAndPiece) {
  GuiSession gui;
  // Bidi marks and isolates (numbers copied from messages bring them), a soft hyphen, ZWJ and
  // ZWNJ in Latin text and 300 ZWNJ after a word (past the first piece of a long run): HarfBuzz
  // hides each (its face's space glyph, no advance), and so must Tk: here exactly as if the
  // character were not there. Where one face draws the text, the glyphs are HarfBuzz's own.
  struct Case {
    std::string text, visible;
    bool one_face;
  };
  const Case cases[] = {
      {"Total 500\u200e", "Total 500", true},
      {"\u202aabc\u202c \u202b\u202d1\u202e \u2067x\u2069", "abc 1 x", true},
      {"a\u200cb\u200dc\u00ad", "abc", true},
      {"\u200f৫০০ টাকা\u200e", "৫০০ টাকা", true},
      {"কাস্টমস\u00adশুল্ক", "কাস্টমসশুল্ক", true},
      {"ক" + times("\u200c", 300), "ক", true},
      {"মোট \u2066৫০০\u2069 BDT", "মোট ৫০০ BDT", false},
      // The Hangul fillers, a Mongolian variation selector and the shorthand format controls,
      // which HarfBuzz itself draws as letters: hidden in Latin and in Bengali text alike.
      {"Rahim\u3164 Traders\u115f\u1160\uffa0", "Rahim Traders", false},
      {"a\u180fb\U0001BCA0c\U0001BCA3", "abc", false},
      {"\u3164কাস্টমস\uffa0 শুল্ক\U0001BCA1", "কাস্টমস শুল্ক", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visible);
    EXPECT_EQ(tk::call("font", "measure", widget_font(false), c.text).to_int(),
              tk::call("font", "measure", widget_font(false), c.visible).to_int());
    if (c.one_face) {
      const auto glyphs = tk_glyphs(c.text);
      ASSERT_FALSE(glyphs.empty());
      std::vector<std::pair<std::string, unsigned>> want;
      for (unsigned g : harfbuzz(glyphs[0].first, c.text, kPixels).glyphs) want.emplace_back(glyphs[0].first, g);
      EXPECT_EQ(glyphs, want);
    }
    for (const char* kind : {"label", "entry", "text", "treeview", "canvas"}) {
      const std::vector<std::string> px = pixels_of({{kind, c.text}, {kind, c.visible}});
      ASSERT_FALSE(px[0].empty()) << kind;
      EXPECT_TRUE(px[0] == px[1]) << kind << ": drawn otherwise than without the invisible characters";
    }
  }
}

// Tk hides exactly the characters the paper and the web-service checks read as invisible: one
// set, compared over every code point.
TEST(TkShaping, TkHidesExactlyTheApplicationsInvisibleCharacters) {
  std::vector<char32_t> differ;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if ((TkUnixFtIsDefaultIgnorable(cp) != 0) != app::text::is_default_ignorable(cp)) differ.push_back(cp);
  }
  EXPECT_EQ(differ, std::vector<char32_t>{});
}

TEST(TkShaping, EveryCharactersFaceFollowsTheWholeLinesRulesWhereverAPieceIsCut) {
  GuiSession gui;
  const std::string bengali = printing_face(false);
  const std::string latin = tk_glyphs("a").at(0).first;
  // A danda or double danda takes the Bengali face wherever it stands, after Latin text, digits
  // or a space too: HarfBuzz's glyph in the printing face, and no third face in the line.
  const unsigned danda = harfbuzz(bengali, "\u0964", kPixels).glyphs.at(0);
  const unsigned double_danda = harfbuzz(bengali, "\u0965", kPixels).glyphs.at(0);
  for (const std::string text : {"Total 500\u0964", "abc \u0964", "\u0964 কথা", "x\u0965", "মোট ১২৫০ টাকা\u0964\u0964"}) {
    SCOPED_TRACE(text);
    const auto glyphs = tk_glyphs(text);
    EXPECT_TRUE(std::all_of(glyphs.begin(), glyphs.end(),
                            [&](const auto& g) { return g.first == latin || g.first == bengali; }));
    const auto dandas = std::count(glyphs.begin(), glyphs.end(), std::make_pair(bengali, danda)) +
                        std::count(glyphs.begin(), glyphs.end(), std::make_pair(bengali, double_danda));
    EXPECT_EQ(dandas, occurrences(text, "\u0964") + occurrences(text, "\u0965"));
  }

  // Spaces, digits and marks before a text's first letter take its face, however many: a vowel
  // sign after a digit attaches to it, as in the whole line (HarfBuzz draws no dotted circle).
  for (const std::string text : {std::string("1\u09BF"), std::string(300, '1') + "ক",
                                 times("1 2 ", 300) + "কথা"}) {
    SCOPED_TRACE(text.substr(0, 8));
    EXPECT_EQ(tk_glyphs(text), whole_line_glyphs(text));
  }

  // Pieces of a long line are cut near 128 and 256 bytes: after N bytes of Latin, a cut falls
  // on each place of every tail for N from 100 to 300. A tail keeps the glyphs, faces and
  // positions it has after one "a", where no piece is cut.
  const auto glyphs_at = [](const std::string& text) {
    std::vector<std::tuple<std::string, unsigned, long long>> out;
    for (const tk::Obj& g : tk::call("::tk::unsupported::shapedGlyphs", widget_font(false), text).elements()) {
      const std::vector<std::string> f = tk::strings(g);
      out.emplace_back(f[0], static_cast<unsigned>(std::stoul(f[1])), std::stoll(f[2]));
    }
    return out;
  };
  const long long a26 = std::get<2>(glyphs_at("aa").at(1));
  const std::string tails[] = {"123ক", "১২৩ abc\u0964", "\u200e500 টাকা\u200f", "\u0964 কথা", "ক্ষকিরণ",
                               "abc \u0965 45", "12কথা"};
  for (const std::string& tail : tails) {
    auto want = glyphs_at("a" + tail);
    want.erase(want.begin());
    for (int n = 100; n <= 300; ++n) {
      auto got = glyphs_at(std::string(static_cast<std::size_t>(n), 'a') + tail);
      ASSERT_GE(got.size(), static_cast<std::size_t>(n)) << tail << " after " << n << " bytes";
      got.erase(got.begin(), got.begin() + n);
      for (auto& [file, glyph, x] : got) x -= (n - 1) * a26;
      EXPECT_EQ(got, want) << tail << " after " << n << " bytes";
      if (got != want) break;  // one cut of a tail tells
    }
  }
}

namespace {

// The pixels of `kind` showing "কি" with `range` (code points from, to) tagged or selected:
// `tag` holds the tag's options, or is empty for the selection (blue, white text). An empty
// range tags or selects nothing.
std::string cluster_pixels(const std::string& kind, const std::vector<tk::Obj>& tag, std::pair<int, int> range,
                           const std::string& text = "কি") {
  const std::string w = ".cluster";
  const tk::Obj font = widget_font(false);
  const bool empty = range.second <= range.first;
  if (kind == "text") {
    tk::call("text", w, "-font", font, "-width", 10, "-height", 1, "-insertwidth", 0, "-highlightthickness", 0,
             "-exportselection", 0, "-foreground", "black", "-background", "white", "-selectforeground", "white",
             "-selectbackground", "blue", "-inactiveselectbackground", "blue", "-selectborderwidth", 0);
    tk::call(w, "insert", "end", text);
    const std::string from = "1." + std::to_string(range.first), to = "1." + std::to_string(range.second);
    if (tag.empty()) {
      if (!empty) tk::call(w, "tag", "add", "sel", from, to);
    } else {
      std::vector<tk::Obj> configure{w, "tag", "configure", "t"};
      configure.insert(configure.end(), tag.begin(), tag.end());
      tk::eval(configure);
      if (!empty) tk::call(w, "tag", "add", "t", from, to);
    }
  } else if (kind == "canvas") {
    tk::call("canvas", w, "-width", 120, "-height", 40, "-background", "white", "-highlightthickness", 0,
             "-selectforeground", "white", "-selectbackground", "blue", "-selectborderwidth", 0);
    tk::call(w, "create", "text", 2, 2, "-anchor", "nw", "-font", font, "-text", text, "-tags", "t");
    if (!empty) {
      tk::call(w, "select", "from", "t", range.first);
      tk::call(w, "select", "to", "t", range.second - 1);  // the last character selected
    }
  } else {
    if (kind == "entry") {
      tk::call("entry", w, "-font", font, "-width", 10, "-insertwidth", 0, "-highlightthickness", 0,
               "-exportselection", 0, "-selectforeground", "white", "-selectbackground", "blue",
               "-selectborderwidth", 0, "-background", "white");
    } else {
      tk::call("ttk::style", "configure", "Cluster.TEntry", "-selectborderwidth", 0);
      tk::call("ttk::entry", w, "-font", font, "-width", 10, "-exportselection", 0, "-style", "Cluster.TEntry");
    }
    tk::call(w, "insert", 0, text);
    if (!empty) tk::call(w, "selection", "range", range.first, range.second);
  }
  tk::call("pack", w, "-anchor", "w");
  std::string px = pixels(w);
  tk::call("destroy", w);
  return px;
}

}  // namespace

TEST(TkShaping, AClusterCutByATagOrTheSelectionIsDrawnWholeInItsFirstCharactersStyle) {
  GuiSession gui;
  // "কি" is one cluster, ি drawn before ক. A tag or selection edge between them draws
  // what the range draws when widened to the whole cluster, or narrowed off it when it starts
  // inside: the cluster takes the font, colour, underline and overstrike of its first character.
  struct Case {
    const char* kind;
    std::vector<tk::Obj> tag;  // empty: the selection
    std::pair<int, int> cut, drawn_as;
  };
  const std::vector<tk::Obj> bold{"-font", widget_font(true)};
  const std::vector<tk::Obj> none;
  const Case cases[] = {
      {"text", bold, {0, 1}, {0, 2}},
      {"text", bold, {1, 2}, {0, 0}},
      {"text", {"-foreground", "red"}, {1, 2}, {0, 0}},
      {"text", {"-underline", 1}, {1, 2}, {0, 0}},
      {"text", {"-overstrike", 1}, {1, 2}, {0, 0}},
      {"text", none, {0, 1}, {0, 2}},
      {"text", none, {1, 2}, {0, 0}},
      {"entry", none, {0, 1}, {0, 2}},
      {"entry", none, {1, 2}, {0, 0}},
      {"ttk::entry", none, {0, 1}, {0, 2}},
      {"ttk::entry", none, {1, 2}, {0, 0}},
      {"canvas", none, {0, 1}, {0, 2}},
      {"canvas", none, {1, 2}, {0, 0}},
  };
  for (const Case& c : cases) {
    const std::string px = cluster_pixels(c.kind, c.tag, c.cut);
    ASSERT_FALSE(px.empty());
    EXPECT_TRUE(px == cluster_pixels(c.kind, c.tag, c.drawn_as))
        << c.kind << (c.tag.empty() ? " selection " : " tag ") << (c.tag.empty() ? "" : c.tag[0].str()) << " "
        << c.cut.first << "-" << c.cut.second << " drawn otherwise than " << c.drawn_as.first << "-"
        << c.drawn_as.second;
  }
}

TEST(TkShaping, AClusterIsUnderlinedAndStruckThroughOnlyAsItsFirstCharacterIs) {
  GuiSession gui;
  // A line on a later code point of a cluster draws nothing (the text as untagged); on the
  // first it covers the whole cluster (as a line on all of it does). "কি": see above.
  struct Case {
    std::string text;
    std::pair<int, int> first, cluster;
    std::vector<std::pair<int, int>> later;
  };
  const Case cases[] = {
      {"aক্ষিa", {1, 2}, {1, 5}, {{2, 3}, {3, 4}, {4, 5}, {2, 5}}},
      {"স্ত্র", {0, 1}, {0, 5}, {{1, 2}, {2, 3}, {4, 5}}},
      {"র্স", {0, 1}, {0, 3}, {{2, 3}}},
  };
  for (const char* line : {"-underline", "-overstrike"}) {
    const std::vector<tk::Obj> tag{line, 1};
    for (const Case& c : cases) {
      const std::string untagged = cluster_pixels("text", tag, {0, 0}, c.text);
      const std::string whole = cluster_pixels("text", tag, c.cluster, c.text);
      ASSERT_FALSE(untagged.empty());
      ASSERT_FALSE(whole == untagged) << line << " " << c.text << ": no line drawn at all";
      EXPECT_TRUE(cluster_pixels("text", tag, c.first, c.text) == whole)
          << line << " " << c.text << ": on the first code point, not under the whole cluster";
      for (const auto& later : c.later) {
        EXPECT_TRUE(cluster_pixels("text", tag, later, c.text) == untagged)
            << line << " " << c.text << " " << later.first << "-" << later.second << ": a line drawn";
      }
    }
  }
}

namespace {

// A PPM image (P6, 8 bits) read back by pixels().
struct Rgb {
  int width = 0, height = 0;
  std::string data;
  bool at(int x, int y, const std::function<bool(int, int, int)>& test) const {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + 3 * (static_cast<size_t>(y) * width + x);
    return test(p[0], p[1], p[2]);
  }
};
Rgb read_ppm(const std::string& ppm) {
  std::istringstream in(ppm);
  // The header's words; '#' starts a comment to the end of its line (convert writes one).
  const auto word = [&in] {
    std::string w;
    while (in >> w && w[0] == '#') in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return w;
  };
  Rgb img;
  const std::string magic = word();
  img.width = std::stoi(word());
  img.height = std::stoi(word());
  word();  // the maximum value, 255
  in.get();
  img.data = ppm.substr(static_cast<size_t>(in.tellg()));
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(img.data.size(), 3u * img.width * img.height);
  return img;
}

// The pixels (y * width + x) of `img` that pass `test`, and the columns that hold any.
std::set<long long> pixels_where(const Rgb& img, const std::function<bool(int, int, int)>& test) {
  std::set<long long> out;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (img.at(x, y, test)) out.insert(static_cast<long long>(y) * img.width + x);
    }
  }
  return out;
}
std::set<long long> columns(const Rgb& img, const std::set<long long>& where) {
  std::set<long long> out;
  for (long long p : where) out.insert(p % img.width);
  return out;
}

}  // namespace

TEST(TkShaping, AConsonantAfterHasantaAndZwjIsAClusterOfItsOwnForTagsAndTheSelection) {
  GuiSession gui;
  // "aক্‍ষa": HarfBuzz starts a cluster at ষ (1.4), after the half form ক্‍. A red tag or the
  // selection on ষ alone shows on ষ: next to what the same on ক্‍ shows, never on it, and
  // making up with it what the range over both shows.
  const std::string text = "a\u0995\u09CD\u200D\u09B7a";
  ASSERT_EQ(harfbuzz(printing_face(false), text, kPixels).cluster_starts.count(4), 1u)
      << "the face joins ষ to the cluster before it";
  const auto selected = [&](std::pair<int, int> range) {
    const Rgb img = read_ppm(cluster_pixels("text", {}, range, text));
    return columns(img, pixels_where(img, [](int r, int g, int b) { return r == 0 && g == 0 && b == 255; }));
  };
  const std::set<long long> zwj_half = selected({1, 4}), consonant = selected({4, 5}), both = selected({1, 5});
  EXPECT_FALSE(consonant.empty()) << "selecting ষ highlights nothing";
  EXPECT_FALSE(zwj_half.empty());
  std::set<long long> joined = zwj_half;
  for (long long x : consonant) EXPECT_EQ(joined.insert(x).second, true) << "column " << x << " highlighted by both";
  EXPECT_EQ(describe(joined), describe(both));

  const std::vector<tk::Obj> red{"-foreground", "red"};
  const auto reds = [&](std::pair<int, int> range) {
    const Rgb img = read_ppm(cluster_pixels("text", red, range, text));
    return pixels_where(img, [](int r, int g, int b) { return r > 150 && g < 100 && b < 100; });
  };
  const std::set<long long> red_consonant = reds({4, 5}), red_half = reds({1, 4});
  EXPECT_FALSE(red_consonant.empty()) << "a red tag on ষ colours nothing";
  EXPECT_FALSE(red_half.empty());
  for (long long p : red_consonant) EXPECT_EQ(red_half.count(p), 0u) << "pixel " << p << " red in both";
  // ষ's red lies over its highlighted cells (a pixel of slack for the glyph's edge).
  const Rgb plain = read_ppm(cluster_pixels("text", red, {0, 0}, text));
  for (long long x : columns(plain, red_consonant)) {
    EXPECT_TRUE(consonant.count(x) || consonant.count(x - 1) || consonant.count(x + 1)) << "red at column " << x;
  }
}

TEST(TkShaping, ATextLineThatFitsStaysOneDisplayLineHoweverLong) {
  GuiSession gui;
  // "ক" and 10,000 ZWNJ: 30,003 bytes of no width.
  std::string line = "ক";
  for (int i = 0; i < 10000; ++i) line += "\u200c";
  for (const char* wrap : {"char", "word"}) {
    tk::call("text", ".t", "-font", widget_font(false), "-width", 40, "-height", 5, "-wrap", wrap);
    tk::call(".t", "insert", "end", line);
    tk::call("pack", ".t");
    pump();
    EXPECT_EQ(tk::call(".t", "count", "-displaylines", "1.0", "end").to_int(), 1) << wrap;
    tk::call("destroy", ".t");
  }
}

TEST(TkShaping, ClicksAndCursorKeysLandOnClusterStarts) {
  GuiSession gui;
  // Each line checked against HarfBuzz on the face Tk draws it with: Bengali with conjuncts,
  // reph, ZWJ and ZWNJ (a consonant after hasanta + ZWJ is a half form and a cluster of its
  // own), and Tamil, where a vowel sign joins its letter and a pulli joins only in KSSA.
  const std::string lines[] = {kLine, "ক্\u200dষ র\u200d্যা ক্ষ", "கிளை க்க க்ஷ ஸ்ரீ"};
  int n = 0;
  for (const std::string& line : lines) {
    const std::string face = tk::strings(
        tk::call("::tk::unsupported::shapedGlyphs", widget_font(false), line).elements().at(0))[0];
    const std::set<long long> starts = harfbuzz(face, line, kPixels).cluster_starts;
    const long long end = tk::call("string", "length", line).to_int();
    for (const Editable& e : kEditables) {
      SCOPED_TRACE(line + " " + e.create);
      const std::string w = make_editable(e, ".w" + std::to_string(n++), line);
      std::set<long long> clicked;
      const long long width = tk::call("winfo", "width", w).to_int();
      for (long long x = 0; x < width; ++x) {
        clicked.insert(column(w, e.text, e.text ? "@" + std::to_string(x) + ",5" : "@" + std::to_string(x)));
      }
      std::set<long long> want = starts;
      want.insert(end);
      EXPECT_EQ(describe(clicked), describe(want));

      std::set<long long> right;
      for (std::size_t i = 0; i < starts.size(); ++i) {
        key(w, "Right");
        right.insert(cursor(w, e.text));
      }
      std::set<long long> want_right(std::next(starts.begin()), starts.end());
      want_right.insert(end);
      EXPECT_EQ(describe(right), describe(want_right));
      std::set<long long> left;
      for (std::size_t i = 0; i < starts.size(); ++i) {
        key(w, "Left");
        left.insert(cursor(w, e.text));
      }
      EXPECT_EQ(describe(left), describe(starts));
      key(w, "End");
      EXPECT_EQ(cursor(w, e.text), end);
      key(w, "Home");
      EXPECT_EQ(cursor(w, e.text), 0);
      tk::call("destroy", w);
    }
  }
}

TEST(TkShaping, TypedKeysGiveTheTypedTextAndBackSpaceRemovesOneCodePoint) {
  GuiSession gui;
  // A Bengali keyboard on this process's display (GuiSession's own), for the length of the test.
  tk::call("exec", "setxkbmap", "-layout", "in", "-variant", "ben_probhat");
  struct Restore {
    ~Restore() { tk::call("exec", "setxkbmap", "-layout", "us"); }
  } restore;
  const std::string typed = "মেসার্স র\u200d্যা ক্\u200cষ";
  int n = 0;
  for (const Editable& e : kEditables) {
    SCOPED_TRACE(e.create);
    const std::string w = make_editable(e, ".k" + std::to_string(n++), "");
    for (const tk::Obj& ch : tk::call("split", typed, "").elements()) {
      const long long cp = tk::call("scan", ch, "%c").to_int();
      key(w, cp == ' ' ? std::string("space") : tk::call("format", "U%04X", cp).str());
    }
    const auto content = [&] { return tk_text_fixture::content(w, e.text); };
    EXPECT_EQ(content(), typed);
    // The cursor sits after "ষ"; BackSpace takes it alone, then the ZWNJ, then the hasanta.
    key(w, "BackSpace");
    EXPECT_EQ(content(), "মেসার্স র\u200d্যা ক্\u200c");
    key(w, "BackSpace");
    EXPECT_EQ(content(), "মেসার্স র\u200d্যা ক্");
    key(w, "BackSpace");
    EXPECT_EQ(content(), "মেসার্স র\u200d্যা ক");
    tk::call("destroy", w);
  }
}

TEST(TkShaping, ATagEdgeInsideAClusterKeepsTheLineShaped) {
  GuiSession gui;
  // "মেসার্স রহিম": the tag ends between the reph's র্ and its স, and starts inside "হি".
  const std::string line = "মেসার্স রহিম ট্রেডার্স";
  const auto layout = [&](const std::string& path, bool tagged) {
    tk::call("text", path, "-font", widget_font(false), "-width", 60, "-height", 2);
    tk::call(path, "insert", "end", line);
    if (tagged) {
      tk::call(path, "tag", "configure", "red", "-foreground", "red");
      tk::call(path, "tag", "add", "red", "1.2", "1.6");
      tk::call(path, "tag", "add", "red", "1.10", "1.11");
    }
    tk::call("pack", path);
    pump();
    return std::vector<std::string>{tk::call(path, "dlineinfo", "1.0").str(),
                                    tk::call(path, "bbox", "1.7").str(),
                                    tk::call(path, "bbox", "1.12").str()};
  };
  EXPECT_EQ(layout(".tagged", true), layout(".plain", false));
}

TEST(TkShaping, ShapedTextOfManyFontsStaysWithinOneBound) {
  if (!resident_memory_is_the_programs()) GTEST_SKIP() << "resident memory is the sanitizer's";
  GuiSession gui;
  // 20 fonts, each held by a label (so its cache lives), each measuring lines of words that
  // never repeat: a bound per font would let them hold 20 times what one may.
  std::vector<tk::Obj> fonts;
  for (int i = 0; i < 20; ++i) {
    fonts.push_back(tk::list(app::ui::styles::font_family(), -(12 + i)));
    tk::call("label", ".keep" + std::to_string(i), "-font", fonts.back());
    tk::call("font", "measure", fonts.back(), "কি");
  }
  const std::string words = never_repeating_words(200000);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < words.size();) {
    std::size_t end = words.find(' ', at + 90);  // about 40 characters
    end = end == std::string::npos ? words.size() : end + 1;
    lines.push_back(words.substr(at, end - at));
    at = end;
  }
  const long long before = resident_kib();
  for (const tk::Obj& font : fonts) {
    for (const std::string& line : lines) tk::call("font", "measure", font, line);
  }
  const long long grown = resident_kib() - before;
  std::printf("[ memory   ] 20 fonts x %zu lines: %lld KiB\n", lines.size(), grown);
  EXPECT_LT(grown, kShapeCacheKiB + 8 * 1024);
  // A line measured again gives the same width as the first time.
  EXPECT_EQ(tk::call("font", "measure", fonts[3], lines[7]).to_int(),
            tk::call("font", "measure", fonts[3], lines[7]).to_int());
}

TEST(TkShaping, OneLineLongerThanTheBoundStaysWithinIt) {
  if (!resident_memory_is_the_programs()) GTEST_SKIP() << "resident memory is the sanitizer's";
  GuiSession gui;
  const tk::Obj font = widget_font(false);
  tk::call("label", ".keep", "-font", font);
  const tk::Obj line(never_repeating_words(3000000));
  const std::string start = line.str().substr(0, line.str().find(' ', 300) + 1);
  const long long start_width = tk::call("font", "measure", font, start).to_int();
  const long long before = resident_kib();
  const long long width = tk::call("font", "measure", font, line).to_int();
  const long long grown = resident_kib() - before;
  std::printf("[ memory   ] one line of 3,000,000 characters: %lld KiB\n", grown);
  EXPECT_LT(grown, kShapeCacheKiB + 8 * 1024);
  EXPECT_EQ(tk::call("font", "measure", font, line).to_int(), width);
  EXPECT_GT(width, 1000 * start_width);
}

TEST(TkShaping, ALongTextIsShapedOnceHoweverOftenItIsMeasuredAndDrawn) {
  GuiSession gui;
  // A size no other test uses: shaped text outlives a session, and the same words in the same
  // font shaped by an earlier test would already be kept.
  const tk::Obj font = tk::list(app::ui::styles::font_family(), -37);
  tk::call("label", ".keep", "-font", font);  // keeps the font, and its cache, alive
  const tk::Obj text(never_repeating_words(200000));
  tk::call("canvas", ".c", "-width", 400, "-height", 300);
  tk::call("pack", ".c");
  pump();
  const long long before = shaped_pieces();
  tk::call(".c", "create", "text", 0, 0, "-text", text, "-width", 300, "-font", font, "-anchor", "nw",
           "-tags", "t");
  pump();
  const long long first = shaped_pieces() - before;
  // A recolour lays the text out and draws it again; so does a move.
  tk::call(".c", "itemconfigure", "t", "-fill", "red");
  pump();
  tk::call(".c", "move", "t", 0, -5000);
  pump();
  const long long redrawn = shaped_pieces() - before - first;
  // The whole text as one string, twice.
  const long long measured = shaped_pieces();
  tk::call("font", "measure", font, text);
  const long long measured_again = shaped_pieces();
  tk::call("font", "measure", font, text);
  std::printf("[ shaping  ] 200,000 characters on a canvas: %lld pieces shaped, %lld more redrawn;"
              " measured whole %lld\n", first, redrawn, measured_again - measured);
  // Each word once: not again where it starts a line or ends a drawn line.
  const std::string chars = text.str();
  const long long words = std::count(chars.begin(), chars.end(), ' ');
  EXPECT_GT(first, 0);
  EXPECT_LE(first, words + 10);
  EXPECT_EQ(redrawn, 0);
  EXPECT_EQ(shaped_pieces(), measured_again);
}

TEST(TkShaping, AFontNoWidgetHoldsKeepsItsShapedTextBetweenUses) {
  GuiSession gui;
  // A font description no widget holds is built and deleted for every `font measure`: a Bengali
  // line is shaped the first time only, not again with every new font. (In time the fault costs
  // less than twice a Latin line, too little to tell from a loaded machine; the count is exact.)
  const tk::Obj font = tk::list(app::ui::styles::font_family(), -17);
  const std::string bengali = "মেসার্স রহিম ট্রেডার্স, কাস্টমস ও ভ্যাট।";
  tk::call("font", "measure", font, bengali);
  const long long shaped = shaped_pieces();
  for (int i = 0; i < 100; ++i) tk::call("font", "measure", font, bengali);
  EXPECT_EQ(shaped_pieces(), shaped);
}

TEST(TkShaping, TheGlyphCommandFailsLikeFontMeasureOnceTheApplicationIsDestroyed) {
  GuiSession gui;
  const tk::Obj font = widget_font(false);  // looked up while the application still exists
  tk::call("destroy", ".");
  const auto failure = [&font](const char* command, const char* sub) {
    std::vector<tk::Obj> words{command};
    if (sub != nullptr) words.emplace_back(sub);
    words.push_back(font);
    words.emplace_back("ক্ষ");
    try {
      tk::eval(words);
    } catch (const tk::TclError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  for (const std::string& message :
       {failure("font", "measure"), failure("::tk::unsupported::shapedGlyphs", nullptr)}) {
    EXPECT_NE(message.find("application has been destroyed"), std::string::npos) << message;
  }
}

TEST(TkShaping, AWidthBeyondAnIntIn64thsOfAPixelIsMeasured) {
  GuiSession gui;
  // About 43 million px at 1700 px: 2.7e9 in 1/64 px, past what an int holds.
  const auto repeated_words = [](int n) {
    std::string line;
    for (int i = 0; i < n; ++i) line += "কাস্টমস শুল্ক ";
    return line;
  };
  const tk::Obj font = tk::list(app::ui::styles::font_family(), -1700);
  const std::string line = repeated_words(4500);
  const HbResult want = harfbuzz(printing_face(false), line, 1700);
  ASSERT_GT(want.width26, 64LL * 34'000'000);
  const long long width = tk::call("font", "measure", font, line).to_int();
  // Fontconfig's pixel size is Tk's through points and the screen's resolution, a little off
  // 1700; the same words a hundred times (well inside an int) give Tk's own scale.
  const long long hundred = tk::call("font", "measure", font, repeated_words(100)).to_int();
  EXPECT_NEAR(width, 45 * hundred, 45);
  EXPECT_NEAR(width, (want.width26 + 32) / 64, want.width26 / 64 / 1000);
}

TEST(TkShaping, NulIsOneCharacterNeverShapedNorAKeyOfAnother) {
  GuiSession gui;
  // U+0000 between two letters of a font whose first face is Bengali: three glyphs, the letters
  // HarfBuzz's own.
  const tk::Obj bengali_first = tk::list("Noto Sans Bengali", -kPixels);
  const std::vector<unsigned> letters = harfbuzz(printing_face(false), "কখ", kPixels).glyphs;
  for (const tk::Obj& font : {bengali_first, widget_font(false)}) {
    const std::vector<tk::Obj> glyphs =
        tk::call("::tk::unsupported::shapedGlyphs", font, std::string("ক\0খ", 7)).elements();
    ASSERT_EQ(glyphs.size(), 3u) << font.str();
    EXPECT_EQ(std::stoul(tk::strings(glyphs[0])[1]), letters.at(0));
    EXPECT_EQ(std::stoul(tk::strings(glyphs[2])[1]), letters.at(1));
  }

  // A raw NUL byte, which only C code can hand Tk: two strings alike up to it keep their own
  // widths, those of the same strings with Tcl's U+0000.
  Tcl_Interp* in = tk::interp();
  Tk_Font font = Tk_GetFont(in, Tk_MainWindow(in), widget_font(false).str().c_str());
  ASSERT_NE(font, nullptr);
  const auto c_width = [&](const std::string& bytes) {
    int width = 0;
    Tk_MeasureChars(font, bytes.data(), static_cast<int>(bytes.size()), -1, 0, &width);
    return width;
  };
  const std::string shorter("কি\0ক", 10), longer("কি\0কিকিকি", 22);
  const int shorter_width = c_width(shorter);
  const int longer_width = c_width(longer);
  Tk_FreeFont(font);
  EXPECT_EQ(shorter_width, tk::call("font", "measure", widget_font(false), shorter).to_int());
  EXPECT_EQ(longer_width, tk::call("font", "measure", widget_font(false), longer).to_int());
  EXPECT_GT(longer_width, shorter_width);
}

namespace {

// The first `length` characters of `text` repeated.
tk::Obj repeated(const std::string& text, long long length) {
  const long long n = tk::call("string", "length", text).to_int();
  return tk::call("string", "range", tk::call("string", "repeat", text, length / n + 1), 0, length - 1);
}

const std::string kBengaliNoSpace = "কাস্টমসশুল্কভ্যাটচট্টগ্রামবন্দরমেসার্সরহিমট্রেডার্স";
const std::string kLatinNoSpace = "CustomsdutyandVATChattogramportMessrsRahimTraders";

// Widget `kind` as .w in the widget font with `options`, holding `content`, shown.
void make_widget(const std::string& kind, const std::vector<tk::Obj>& options, const tk::Obj& content) {
  std::vector<tk::Obj> words{kind, ".w", "-font", widget_font(false)};
  words.insert(words.end(), options.begin(), options.end());
  if (kind == "label") words.insert(words.end(), {"-text", content});
  tk::eval(words);
  if (kind != "label") tk::call(".w", "insert", "end", content);
  tk::call("pack", ".w");
  pump();
}

// Milliseconds until .w (see make_widget) is shown; destroyed after.
double shown_ms(const std::string& kind, const std::vector<tk::Obj>& options, const tk::Obj& content) {
  const double t = ms([&] { make_widget(kind, options, content); });
  tk::call("destroy", ".w");
  return t;
}

// Milliseconds of 10 presses of `keysym` near the end of .w (see make_widget), each followed by
// its redisplay; destroyed after.
double keys_ms(const std::string& kind, const std::vector<tk::Obj>& options, const tk::Obj& content,
               const std::string& keysym) {
  make_widget(kind, options, content);
  if (kind == "text") tk::call(".w", "mark", "set", "insert", "end-2c");
  tk::call("focus", "-force", ".w");
  pump();
  const double t = ms([&] {
    for (int i = 0; i < 10; ++i) {
      tk::call("event", "generate", ".w", "<KeyPress>", "-keysym", keysym);
      pump();
    }
  });
  tk::call("destroy", ".w");
  return t;
}

// Milliseconds until a canvas text item of `content` wrapped at 300 px is shown; deleted after.
double canvas_ms(const tk::Obj& content) {
  tk::call("canvas", ".c", "-width", 400, "-height", 300);
  tk::call("pack", ".c");
  pump();
  const double t = ms([&] {
    tk::call(".c", "create", "text", 0, 0, "-text", content, "-width", 300, "-font", widget_font(false),
             "-anchor", "nw");
    pump();
  });
  tk::call("destroy", ".c");
  return t;
}

const std::string kThai = "ภาษาไทยเป็นภาษาราชการของประเทศไทย";

// One long or degenerate line: its time in our Tk, and that of its Latin counterpart (the
// same widget and length, text Tk has always drawn one glyph per character).
struct TimedCase {
  const char* what;
  std::function<double(bool latin)> run;
};

tk::Obj lead_and_marks(bool latin, const std::string& marks, long long length) {
  return latin ? tk::Obj("k" + std::string(static_cast<std::size_t>(length), 'a'))
               : tk::Obj("ক" + repeated(marks, length).str());
}

// Sizes where the faults once fixed here cost seconds (HarfBuzz is quadratic in a run of marks,
// and every wrapped line was shaped from its start to the end of the text).
const TimedCase kTimedCases[] = {
    {"\"ক\" and 8,000 hasantas inserted into a text widget",
     [](bool latin) { return shown_ms("text", {}, lead_and_marks(latin, "\u09CD", 8000)); }},
    {"10 Left keys in an entry of \"ক\" and 3,000 ZWJ and hasantas",
     [](bool latin) { return keys_ms("entry", {}, lead_and_marks(latin, "\u09CD\u09CD\u200D", 3000), "Left"); }},
    {"a label of 30,000 characters without a space, -wraplength 300",
     [](bool latin) {
       return shown_ms("label", {"-wraplength", 300}, repeated(latin ? kLatinNoSpace : kBengaliNoSpace, 30000));
     }},
    {"a text widget wrapping 20,000 characters without a space by character",
     [](bool latin) {
       return shown_ms("text", {"-wrap", "char"}, repeated(latin ? kLatinNoSpace : kBengaliNoSpace, 20000));
     }},
    // Characters of U+0800..U+0FFF that are not shaped, once looked for in the rest of the text
    // for every wrapped line.
    {"a canvas text of 200,000 Thai characters, -width 300",
     [](bool latin) { return canvas_ms(repeated(latin ? kLatinNoSpace : kThai, 200000)); }},
    {"a canvas text of 200,000 Thai characters and one \"ক\" at the end, -width 300",
     [](bool latin) {
       return canvas_ms(latin ? tk::Obj(repeated(kLatinNoSpace, 200000).str() + "k")
                              : tk::Obj(repeated(kThai, 200000).str() + "ক"));
     }},
    {"10 keystrokes in a note of 20,000 characters without a space",
     [](bool latin) {
       return keys_ms("text", {"-wrap", "char"}, repeated(latin ? kLatinNoSpace : kBengaliNoSpace, 20000), "a");
     }},
};

}  // namespace

TEST(TkShaping, LongAndDegenerateLinesCostWhatLatinLinesDo) {
  GuiSession gui;
  // Fonts, faces and HarfBuzz loaded before anything is timed.
  tk::call("font", "measure", widget_font(false), kBengaliNoSpace + " \u09CD\u200D");
  for (const TimedCase& c : kTimedCases) {
    const auto [ours, latin] = interleaved_medians(5, [&] { return c.run(false); }, [&] { return c.run(true); });
    std::printf("[ timing   ] %s: %.0f ms, Latin %.0f ms\n", c.what, ours, latin);
    // Generous for a loaded machine; the faults this guards against cost 10 to 100 times more.
    EXPECT_LT(ours, 4 * latin + 300) << c.what;
  }
}

TEST(TkShaping, UnderlinedRangesOfALatinLineCostWhatRangesInAnotherFontDo) {
  GuiSession gui;
  // Ranges in a bold font are laid out chunk by chunk by any Tk; underlined ones must be too,
  // not measured again from the line's start for every range.
  const auto layout_ms = [](const std::string& option, const tk::Obj& value) {
    return ms([&] {
      make_widget("text", {"-wrap", "none"}, repeated("Customs duty and VAT paid ", 20000));
      tk::call(".w", "tag", "configure", "r", option, value);
      for (int i = 0; i < 1000; ++i) {
        tk::call(".w", "tag", "add", "r", "1." + std::to_string(i * 20), "1." + std::to_string(i * 20 + 10));
      }
      pump();
      tk::call("destroy", ".w");
    });
  };
  layout_ms("-font", widget_font(true));
  const auto [underlined, bold] = interleaved_medians(5, [&] { return layout_ms("-underline", 1); },
                                                      [&] { return layout_ms("-font", widget_font(true)); });
  std::printf("[ timing   ] 1,000 underlined ranges: %.0f ms, bold ones %.0f ms\n", underlined, bold);
  EXPECT_LT(underlined, 4 * bold + 300);
}
