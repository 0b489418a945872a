// Editing Bengali in our Tk (third_party/tk, the cluster editing patch of its script library)
// with real key and button events: word moves, double-click word selection and Delete keep
// clusters whole, no edit leaves a text that starts with a mark, Latin words move as Tcl's own
// word rules say, and the application's text fitting cuts where HarfBuzz and the widgets do.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/ui/tk/obj.h"
#include "app/ui/tk/text_fit.h"
#include "app/utils/text.h"
#include "support/gui.h"
#include "support/harfbuzz_reference.h"
#include "ui/tk_text_fixture.h"

namespace tk = app::ui::tk;
namespace text = app::text;
using namespace tk_text_fixture;
using testing_support::GuiSession;
using testing_support::harfbuzz;
using testing_support::printing_face;
using testing_support::pump;

namespace {

constexpr int kControl = 4;
constexpr int kShift = 1;

// The nine texts of the bill and customer list, and a customer's name.
std::vector<std::string> bengali_texts() {
  std::vector<std::string> texts = kTexts;
  texts.push_back("ক্ষমা চক্রবর্তী");
  return texts;
}

struct Span {
  long long first;
  long long last;  // one past
};

// The words of `s` in code points: runs between spaces and brackets.
std::vector<Span> words_of(const std::string& s) {
  const std::u32string chars = text::decode(s);
  std::vector<Span> words;
  for (long long i = 0; i < static_cast<long long>(chars.size());) {
    const auto separator = [&](long long k) { return chars[k] == U' ' || chars[k] == U'(' || chars[k] == U')'; };
    if (separator(i)) {
      ++i;
      continue;
    }
    const long long first = i;
    while (i < static_cast<long long>(chars.size()) && !separator(i)) ++i;
    words.push_back({first, i});
  }
  return words;
}

long long length_of(const std::string& s) { return static_cast<long long>(text::length(s)); }

// Cluster starts in code points by each rule: Tk's scripts, the C++ text fitting, HarfBuzz on
// the face Tk draws `s` with.
std::set<long long> tk_starts(const std::string& s) {
  std::set<long long> out;
  for (long long i = 0; i < length_of(s); ++i) {
    if (tk::call("::tk::ClusterBoundary", s, i).to_int()) out.insert(i);
  }
  return out;
}
std::set<long long> fitting_starts(const std::string& s) {
  // clip_text keeps the longest whole-cluster head of at most max_chars - 1 code points; a
  // code point appended keeps every cut of `s` itself in reach.
  std::set<long long> out;
  const std::string longer = s + "a";
  for (long long k = 0; k < length_of(s); ++k) {
    const std::string head = tk::clip_text(longer, static_cast<std::size_t>(k + 1));
    out.insert(length_of(head) - 1);  // without the "…"
  }
  return out;
}
std::set<long long> harfbuzz_starts(const std::string& s) {
  const std::string face = tk::strings(
      tk::call("::tk::unsupported::shapedGlyphs", widget_font(false), s).elements().at(0))[0];
  return harfbuzz(face, s, kPixels).cluster_starts;
}

// A point inside the drawn cluster that starts at code point `i` (its left edge + 2 px).
std::pair<long long, long long> point_in(const std::string& w, bool is_text, long long i) {
  const std::vector<tk::Obj> box = tk::call(w, "bbox", index_of(is_text, i)).elements();
  return {box.at(0).to_int() + 2, box.at(1).to_int() + box.at(3).to_int() / 2};
}

// Two presses and releases of button 1 at one point, as a double-click; every call a second
// after the last, so that clicks of different calls never make a triple-click.
void double_click(const std::string& w, std::pair<long long, long long> at) {
  static long long time = 1000000;
  time += 1000;
  for (int i = 0; i < 2; ++i) {
    tk::call("event", "generate", w, "<ButtonPress-1>", "-x", at.first, "-y", at.second, "-time", time + 20 * i);
    tk::call("event", "generate", w, "<ButtonRelease-1>", "-x", at.first, "-y", at.second, "-time",
             time + 20 * i + 10);
  }
  pump();
}

Span selection(const std::string& w, bool is_text) {
  if (is_text) {
    const std::vector<tk::Obj> r = tk::call(w, "tag", "ranges", "sel").elements();
    if (r.size() != 2) return {-1, -1};
    return {column(w, true, r[0].str()), column(w, true, r[1].str())};
  }
  if (!tk::call(w, "selection", "present").to_int()) return {-1, -1};
  return {column(w, false, "sel.first"), column(w, false, "sel.last")};
}

// The cursor stops of repeated presses of `keysym` with `state`, until it rests.
std::vector<long long> stops(const std::string& w, bool is_text, const std::string& keysym, int state) {
  std::vector<long long> out;
  for (int i = 0; i < 64; ++i) {
    key(w, keysym, state);
    const long long at = cursor(w, is_text);
    if (!out.empty() && out.back() == at) break;
    out.push_back(at);
  }
  return out;
}

std::string without(const std::string& s, long long first, long long last) {
  const std::u32string chars = text::decode(s);
  return text::encode(chars.substr(0, first)) + text::encode(chars.substr(last));
}

}  // namespace

TEST(TkEditing, WordMovesAndDoubleClicksKeepBengaliWordsWhole) {
  GuiSession gui;
  int n = 0;
  for (const Editable& e : kEditables) {
    const std::string w = make_editable(e, ".w" + std::to_string(n++), "");
    for (const std::string& s : bengali_texts()) {
      SCOPED_TRACE(std::string(e.create) + " " + s);
      set_content(w, e.text, s);
      pump();
      const std::vector<Span> words = words_of(s);
      std::vector<long long> ends;
      std::vector<long long> starts;
      for (const Span& word : words) {
        ends.push_back(word.last);
        starts.insert(starts.begin(), word.first);
      }
      if (ends.back() != length_of(s)) ends.push_back(length_of(s));  // past a closing bracket
      // Ctrl+Right stops at each word's end, Ctrl+Left at each word's start: whole words, so
      // only where HarfBuzz starts a cluster.
      key(w, "Home");
      EXPECT_EQ(stops(w, e.text, "Right", kControl), ends);
      key(w, "End");
      EXPECT_EQ(stops(w, e.text, "Left", kControl), starts);
      std::set<long long> clusters = harfbuzz_starts(s);
      clusters.insert(length_of(s));
      for (const Span& word : words) {
        EXPECT_TRUE(clusters.count(word.first) && clusters.count(word.last)) << word.first << "-" << word.last;
      }
      // Shift+Ctrl+Right selects the first word whole.
      key(w, "Home");
      key(w, "Right", kControl | kShift);
      EXPECT_EQ(selection(w, e.text).first, 0);
      EXPECT_EQ(selection(w, e.text).last, words.front().last);
      // A double-click anywhere in a word selects it whole.
      for (const Span& word : words) {
        for (long long c = word.first; c < word.last; ++c) {
          if (!clusters.count(c)) continue;
          double_click(w, point_in(w, e.text, c));
          const Span got = selection(w, e.text);
          EXPECT_EQ(got.first, word.first) << "clicked at " << c;
          EXPECT_EQ(got.last, word.last) << "clicked at " << c;
        }
      }
    }
    tk::call("destroy", w);
  }
}

TEST(TkEditing, DeleteRemovesOneWholeClusterForward) {
  GuiSession gui;
  int n = 0;
  for (const Editable& e : kEditables) {
    const std::string w = make_editable(e, ".d" + std::to_string(n++), "");
    for (const std::string& s : bengali_texts()) {
      SCOPED_TRACE(std::string(e.create) + " " + s);
      std::set<long long> clusters = harfbuzz_starts(s);
      clusters.insert(length_of(s));
      for (auto it = clusters.begin(); std::next(it) != clusters.end(); ++it) {
        set_content(w, e.text, s, *it);
        key(w, "Delete");
        EXPECT_EQ(content(w, e.text), without(s, *it, *std::next(it))) << "at " << *it;
      }
    }
    // Latin: one character, as in stock Tk.
    set_content(w, e.text, "Rahim", 1);
    key(w, "Delete");
    EXPECT_EQ(content(w, e.text), "Rhim");
    tk::call("destroy", w);
  }
}

TEST(TkEditing, NoEditLeavesATextThatStartsWithAMark) {
  GuiSession gui;
  const std::string name = "ক্ষমা চক্রবর্তী";
  const auto starts_with_mark = [](const std::string& s) {
    return !s.empty() && testing_support::hb_is_mark_or_joiner(text::decode(s).front());
  };
  int n = 0;
  for (const Editable& e : kEditables) {
    SCOPED_TRACE(e.create);
    const std::string w = make_editable(e, ".m" + std::to_string(n++), name);
    // The clerk's own steps: Home, Ctrl+Right, BackSpace takes the vowel sign at the word's end.
    key(w, "Home");
    key(w, "Right", kControl);
    key(w, "BackSpace");
    EXPECT_EQ(content(w, e.text), "ক্ষম চক্রবর্তী");
    // A double-click on the first word and a letter typed replace the whole word.
    set_content(w, e.text, name);
    double_click(w, point_in(w, e.text, 3));
    tk::call("event", "generate", w, "<KeyPress>", "-keysym", "x");
    pump();
    EXPECT_EQ(content(w, e.text), "x চক্রবর্তী");
    // Delete and Control-d at the start take the whole conjunct.
    set_content(w, e.text, name);
    key(w, "Delete");
    EXPECT_EQ(content(w, e.text), "মা চক্রবর্তী");
    key(w, "d", kControl);
    EXPECT_EQ(content(w, e.text), " চক্রবর্তী");
    // Control-t (entry and text only) swaps the two clusters before the cursor at the end.
    set_content(w, e.text, "কিকা");
    key(w, "End");
    key(w, "t", kControl);
    EXPECT_EQ(content(w, e.text), std::string(e.create) == "entry" || e.text ? "কাকি" : "কিকা");

    // Many edits in a fixed pseudo-random order over names with conjuncts, reph, ZWJ and ZWNJ.
    std::mt19937 random(7);
    const std::vector<std::string> names = {name, kLine, "র\u200d্যাব ক্\u200dষমা"};
    set_content(w, e.text, names[0]);
    for (int step = 0; step < 300; ++step) {
      if (content(w, e.text).empty()) set_content(w, e.text, names[step % names.size()], 0);
      switch (random() % 9) {
        case 0: key(w, "Home"); break;
        case 1: key(w, "End"); break;
        case 2: key(w, "Right", kControl); break;
        case 3: key(w, "Left", kControl); break;
        case 4: key(w, "Right", kControl | kShift); break;
        case 5: key(w, "BackSpace"); break;
        case 6: key(w, "Delete"); break;
        case 7: key(w, "Left", kShift); break;
        default: {
          const long long length = length_of(content(w, e.text));
          const long long at = static_cast<long long>(random() % static_cast<unsigned>(length));
          double_click(w, point_in(w, e.text, at));
          tk::call("event", "generate", w, "<KeyPress>", "-keysym", "space");
          pump();
        }
      }
      ASSERT_FALSE(starts_with_mark(content(w, e.text))) << "step " << step << ": " << content(w, e.text);
    }
    tk::call("destroy", w);
  }
}

TEST(TkEditing, LatinWordsMoveAsTclsOwnWordRulesSay) {
  GuiSession gui;
  // Stock Tk moves by Tcl's word procedures; ours must answer the same wherever no mark is near.
  const std::vector<std::string> latin = {"Rahim Traders, 12/B Agrabad (C&F) - ctg_port", "  a  bb  ",
                                          "x", "", "Loading charge...done!"};
  const char* procs[][2] = {{"::tk::WordBreakAfter", "tcl_wordBreakAfter"},
                            {"::tk::WordBreakBefore", "tcl_wordBreakBefore"},
                            {"::tk::EndOfWord", "tcl_endOfWord"},
                            {"::tk::StartOfNextWord", "tcl_startOfNextWord"},
                            {"::tk::StartOfPreviousWord", "tcl_startOfPreviousWord"}};
  for (const std::string& s : latin) {
    for (const auto& p : procs) {
      for (long long i = -1; i <= length_of(s) + 1; ++i) {
        EXPECT_EQ(tk::call(p[0], s, i).to_int(), tk::call(p[1], s, i).to_int()) << p[0] << " '" << s << "' " << i;
      }
    }
  }
  // And the keys themselves: Ctrl+Right to each tcl_endOfWord, Ctrl+Left to each start.
  const std::string s = latin[0];
  std::vector<long long> want_right;
  for (long long at = 0; (at = tk::call("tcl_endOfWord", s, at).to_int()) >= 0;) want_right.push_back(at);
  want_right.push_back(length_of(s));
  std::vector<long long> want_left;
  for (long long at = length_of(s); (at = tk::call("tcl_startOfPreviousWord", s, at).to_int()) >= 0;) {
    want_left.push_back(at);
    if (at == 0) break;
  }
  int n = 0;
  for (const Editable& e : kEditables) {
    SCOPED_TRACE(e.create);
    const std::string w = make_editable(e, ".l" + std::to_string(n++), s);
    key(w, "Home");
    EXPECT_EQ(stops(w, e.text, "Right", kControl), want_right);
    key(w, "End");
    EXPECT_EQ(stops(w, e.text, "Left", kControl), want_left);
    tk::call("destroy", w);
  }
}

TEST(TkEditing, TheFittingCutsWhereTheWidgetsAndHarfBuzzDo) {
  GuiSession gui;
  // Conjuncts, reph, ZWJ and ZWNJ, a hasanta before a space, a vowel letter and khanda ta, Tamil.
  std::vector<std::string> table = bengali_texts();
  for (const char* s : {"ক্\u200dষমা", "ক্ ক", "ক্অ", "ক্ৎ", "উৎসব", "কিছু", "கிளை க்க க்ஷ ஸ்ரீ", "தமிழ்நாடு"}) {
    table.emplace_back(s);
  }
  for (const std::string& s : table) {
    SCOPED_TRACE(s);
    EXPECT_EQ(describe(tk_starts(s)), describe(harfbuzz_starts(s)));
    EXPECT_EQ(describe(fitting_starts(s)), describe(tk_starts(s)));
  }
  // Every code point of the shaped scripts and the combining blocks after a letter, after each
  // script's virama, after virama + ZWJ and in the Tamil and Sinhala conjunct forms: the two
  // rules agree everywhere, not only on the table.
  const std::vector<std::pair<char32_t, char32_t>> ranges = {
      {0x02F0, 0x0E00}, {0x1AA0, 0x1B00}, {0x1DB0, 0x1E00}, {0x2000, 0x2100}, {0xFDF0, 0xFE30}};
  for (const auto& [first, last] : ranges) {
    for (char32_t cp = first; cp <= last; ++cp) {
      const char32_t block = cp >= 0x0900 && cp < 0x0E00 ? cp & ~char32_t{0x7F} : 0x0980;
      const std::u32string s = {U'a', cp, U' ', block + 0x15, block + 0x4D, cp, U' ', 0x0995, 0x09CD, 0x200D, cp,
                                U' ', 0x0B95, 0x0BCD, cp, U' ', 0x0BB8, 0x0BCD, cp, U' ', 0x0D9A, 0x0DCA,
                                0x200D, cp, U' ', 0x0D15, 0x0D3B, cp};
      const std::string utf8 = text::encode(s);
      ASSERT_EQ(describe(fitting_starts(utf8)), describe(tk_starts(utf8))) << std::hex << static_cast<unsigned>(cp);
    }
  }
}
