// Generated text through every kind of widget of our Tk (third_party/tk): labels that wrap,
// entries, ttk entries and comboboxes, text widgets with tags and an elided range, canvas text,
// treeview cells and `font measure`, with cursor moves, clicks, selections and deletions on each
// string. The strings mix Bengali, Devanagari, Tamil and Latin, long runs of marks and joiners,
// U+0000, ZWJ/ZWNJ, dandas, bidi marks and soft hyphens, bytes Tcl keeps as they are, and very
// long lines.
//
// In the ordinary suite a few hundred strings run; scripts/sanitize-tk.sh builds Tk and this
// program with AddressSanitizer and UndefinedBehaviorSanitizer and runs thousands
// (TARNLOW_TK_FUZZ_STRINGS), where any memory error or undefined behaviour ends the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/ui/styles.h"
#include "app/ui/tk/obj.h"
#include "support/gui.h"

namespace tk = app::ui::tk;
using testing_support::GuiSession;
using testing_support::pump;

namespace {

// Draws strings from a seeded generator and sends each one through the same set of Tk widgets. The
// script tables feed Generator::next(), and the test loop hands its result to
// through_everything(), which wraps it in a Tcl object, asks Tcl for its length and passes both to
// the helpers for the widgets. The helpers work out character positions from that length. Widgets
// are addressed by fixed path names, so they have to be built before the loop; their text is
// replaced for each string, while a setting such as the wrap mode carries over.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

struct Range {
  char32_t first, last;
};

// Letters, signs and marks of each script; a syllable is letter (virama letter)* sign* mark*.
struct Script {
  // letters and marks must not be empty, because from() takes an element without checking; signs
  // may be, since syllable() tests it first. A virama of 0 turns off the joining of letters.
  std::vector<Range> letters, signs, marks;
  char32_t virama;
};
// The ranges run straight through gaps in Unicode, so unassigned code points such as U+098D come
// up too. Digits count as letters here and can take a virama.
const Script kBengali{{{0x0985, 0x0994}, {0x0995, 0x09B9}, {0x09CE, 0x09CE}, {0x09E6, 0x09EF}},
                      {{0x09BE, 0x09CC}, {0x09D7, 0x09D7}},
                      {{0x0981, 0x0983}, {0x09BC, 0x09BC}},
                      0x09CD};
const Script kDevanagari{{{0x0905, 0x0914}, {0x0915, 0x0939}, {0x0966, 0x096F}},
                         {{0x093E, 0x094C}},
                         {{0x0900, 0x0903}, {0x093C, 0x093C}},
                         0x094D};
const Script kTamil{{{0x0B85, 0x0B94}, {0x0B95, 0x0BB9}, {0x0BE6, 0x0BEF}},
                    {{0x0BBE, 0x0BCC}},
                    {{0x0B82, 0x0B83}},
                    0x0BCD};
const Script kLatin{{{'a', 'z'}, {'A', 'Z'}, {'0', '9'}}, {}, {{0x0301, 0x0301}}, 0};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // One string of a class picked at random.
  std::string next() {
    switch (pick(10)) {
      case 0: return words(kBengali, 1 + pick(8));
      case 1: return words(kDevanagari, 1 + pick(8));
      case 2: return words(kTamil, 1 + pick(8));
      case 3: return mixed(1 + pick(12));
      // The inner pick sets the upper limit: one time in eight the run has up to 3000 characters,
      // otherwise up to 60.
      case 4: return syllable(kBengali) + run(1 + pick(pick(8) == 0 ? 3000 : 60));
      case 5: return joiners(1 + pick(12));
      case 6: return with_nul(mixed(1 + pick(6)));
      case 7: return odd_bytes(mixed(1 + pick(6)));
      case 8: return pick(4) == 0 ? long_line() : words(kLatin, 1 + pick(10));
      default: return mixed(1 + pick(30));
    }
  }

 private:
  unsigned pick(unsigned n) { return n == 0 ? 0 : std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
  char32_t from(const std::vector<Range>& ranges) {
    // The range is chosen before the character, so a short range counts as much as a long one:
    // U+09CE alone comes up as often as the 37 code points from U+0995 to U+09B9 together.
    const Range& r = ranges[pick(static_cast<unsigned>(ranges.size()))];
    return r.first + pick(r.last - r.first + 1);
  }
  const Script& script() {
    static const Script* const all[] = {&kBengali, &kDevanagari, &kTamil, &kLatin};
    return *all[pick(4)];
  }

  std::string syllable(const Script& s) {
    std::string out = utf8(from(s.letters));
    for (unsigned i = pick(3); s.virama && i > 0; --i) {
      out += utf8(s.virama);
      if (pick(5) == 0) out += utf8(pick(2) ? 0x200D : 0x200C);
      out += utf8(from(s.letters));
    }
    if (!s.signs.empty() && pick(2)) out += utf8(from(s.signs));
    if (pick(4) == 0) out += utf8(from(s.marks));
    return out;
  }
  std::string word(const Script& s) {
    std::string out;
    for (unsigned i = 1 + pick(5); i > 0; --i) out += syllable(s);
    return out;
  }
  std::string words(const Script& s, unsigned n) {
    std::string out;
    for (unsigned i = 0; i < n; ++i) out += (i ? " " : "") + word(s);
    return out;
  }
  std::string mixed(unsigned n) {
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
      out += word(script());
      // The empty separator lets words of two scripts touch, so the script can change with nothing
      // in between. The 9 in pick(9) has to match the number of entries.
      const char* seps[] = {" ", "", "  ", ", ", "\t", "-", "\u0964 ", "\u200f", "\u00ad"};
      out += seps[pick(9)];
    }
    return out;
  }
  // Marks, viramas and joiners without a letter between them.
  std::string run(unsigned n) {
    const char32_t kinds[] = {0x09CD, 0x0981, 0x200D, 0x200C, 0x09BC, 0x094D, 0x0BCD, 0x09BE};
    const char32_t one = kinds[pick(8)];
    std::string out;
    for (unsigned i = 0; i < n; ++i) out += utf8(pick(3) ? one : kinds[pick(8)]);
    return out;
  }
  std::string joiners(unsigned n) {
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
      out += syllable(kBengali);
      out += utf8(pick(2) ? 0x200D : 0x200C);
      if (pick(2)) out += utf8(0x09CD);
    }
    return out;
  }
  std::string with_nul(std::string s) {
    // The one-character string is built from a count because a plain literal holding just a NUL
    // would convert to an empty string.
    for (unsigned i = 1 + pick(3); i > 0; --i) s.insert(char_boundary(s), std::string(1, '\0'));
    return s;
  }
  // Lone continuation bytes, cut sequences and characters beyond the BMP.
  std::string odd_bytes(std::string s) {
    const std::string odd[] = {"\x80", "\xBF", "\xE0\xA6", "\xF0\x9F\x98\x80", "\xC0",
                               "\xED\xA0\x80", "\xFF"};
    for (unsigned i = 1 + pick(3); i > 0; --i) s.insert(char_boundary(s), odd[pick(7)]);
    return s;
  }
  std::size_t char_boundary(const std::string& s) {
    // Offsets from 0 to the size can be drawn, so text may also go in at the very end. One inside
    // a character moves forward to its end: in a three-byte character at 0, offsets 1 and 2 both
    // become 3.
    std::size_t at = pick(static_cast<unsigned>(s.size() + 1));
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    return at;
  }
  // The limit is drawn again at each test of the loop, so a line has at least 20000 bytes and
  // usually stops well before the highest limit, 59999.
  std::string long_line() {
    std::string out;
    const bool spaces = pick(2);
    while (out.size() < 20000 + pick(40000)) out += spaces ? mixed(8) : word(script());
    return out;
  }

  // The generator's only state. Draws advance it, so adding, dropping or moving a pick() changes
  // the strings that follow for the same seed.
  std::mt19937 rng_;
};

// Unset or empty means 300. Text that does not begin with a number reads as 0, and the test then
// runs no strings.
unsigned string_count() {
  const char* env = std::getenv("TARNLOW_TK_FUZZ_STRINGS");
  return env != nullptr && *env != '\0' ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 300;
}

unsigned seed() {
  const char* env = std::getenv("TARNLOW_TK_FUZZ_SEED");
  return env != nullptr && *env != '\0' ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20261217;
}

// Tk takes a negative font size as pixels and a positive one as points, so -15 does not vary with
// the screen's resolution.
tk::Obj font(bool bold) {
  return bold ? tk::list(app::ui::styles::font_family(), -15, "bold")
              : tk::list(app::ui::styles::font_family(), -15);
}

// The widgets every string goes through, made once.
struct Widgets {
  Widgets() {
    tk::call("wm", "geometry", ".", "900x700+0+0");
    tk::call("label", ".label", "-font", font(false), "-wraplength", 180, "-justify", "left");
    tk::call("entry", ".entry", "-font", font(false), "-width", 30);
    tk::call("ttk::entry", ".tentry", "-width", 30);
    tk::call("ttk::combobox", ".combo", "-width", 30);
    tk::call("text", ".text", "-font", font(false), "-width", 40, "-height", 6, "-wrap", "char");
    tk::call(".text", "tag", "configure", "under", "-underline", 1);
    tk::call(".text", "tag", "configure", "bold", "-font", font(true), "-foreground", "red");
    tk::call(".text", "tag", "configure", "hidden", "-elide", 1);
    tk::call("canvas", ".canvas", "-width", 300, "-height", 120);
    tk::call(".canvas", "create", "text", 5, 5, "-anchor", "nw", "-width", 200, "-font", font(false),
             "-tags", "t");
    tk::call(".canvas", "create", "text", 150, 100, "-angle", 30, "-font", font(true), "-tags", "r");
    tk::call("ttk::treeview", ".tree", "-columns", tk::list("a", "b"), "-show", "headings", "-height", 3);
    tk::call(".tree", "insert", "", "end", "-id", "row");
    for (const char* w : {".label", ".entry", ".tentry", ".combo", ".text", ".canvas", ".tree"}) {
      tk::call("pack", w, "-anchor", "w");
    }
    pump();
  }
};

// Positions inside a string of `length` characters to poke at.
std::vector<long long> positions(long long length) {
  // For 10 characters these are 0, 3, 5, 9 and 10. Every class of generated string has at least
  // one character, which keeps length - 1 from going negative.
  return {0, length / 3, length / 2, length - 1, length};
}

void through_entry(const std::string& w, const tk::Obj& s, long long length) {
  tk::call(w, "delete", 0, "end");
  tk::call(w, "insert", 0, s);
  pump();
  // Tk delivers key events to the window with the focus, so without this the generated keys would
  // go elsewhere.
  tk::call("focus", "-force", w);
  for (const long long at : positions(length)) {
    tk::call(w, "icursor", at);
    for (const char* key : {"<Key-Right>", "<Key-Left>", "<Key-End>", "<Key-Home>", "<Control-Key-Right>",
                            "<Control-Key-Left>"}) {
      tk::call("event", "generate", w, key);
    }
  }
  for (const int x : {0, 7, 60, 150, 400}) {
    const long long at = tk::call(w, "index", "@" + std::to_string(x)).to_int();
    EXPECT_GE(at, 0);
    EXPECT_LE(at, length);
  }
  // The + 1 keeps the range from being empty: 10 characters give 2 to 6, a single one gives 0 to
  // 1.
  tk::call(w, "selection", "range", length / 4, length / 2 + 1);
  tk::call(w, "xview", "moveto", 0.5);
  pump();
  tk::call(w, "icursor", length / 2);
  // Tk's Delete binding removes the selection if there is one, so this takes out the selected
  // range, and BackSpace then removes the character before the cursor, if any.
  tk::call("event", "generate", w, "<Key-Delete>");
  tk::call("event", "generate", w, "<Key-BackSpace>");
  pump();
}

void through_text(const tk::Obj& s, long long length) {
  tk::call(".text", "delete", "1.0", "end");
  tk::call(".text", "insert", "end", s);
  for (const long long at : positions(length)) {
    const std::string index = "1.0 + " + std::to_string(at) + " chars";
    // Odd offsets are underlined and even ones get the bold font. Each tag covers two characters
    // wherever they fall, so the style can change inside a syllable.
    tk::call(".text", "tag", "add", at % 2 ? "under" : "bold", index, index + " + 2 chars");
  }
  tk::call(".text", "tag", "add", "hidden", "1.0 + " + std::to_string(length / 4) + " chars",
           "1.0 + " + std::to_string(length / 4 + 1) + " chars");
  pump();
  for (const int x : {0, 9, 120, 280}) tk::call(".text", "index", "@" + std::to_string(x) + ",10");
  tk::call(".text", "bbox", "1.0 + " + std::to_string(length / 2) + " chars");
  // With up to three characters this range is empty and nothing is selected.
  tk::call(".text", "tag", "add", "sel", "1.1", "1.0 + " + std::to_string(length / 2) + " chars");
  tk::call(".text", "mark", "set", "insert", "1.0 + " + std::to_string(length / 3) + " chars");
  tk::call("focus", "-force", ".text");
  // The first arrow key drops the selection, so Delete and BackSpace act on single characters
  // here, unlike in through_entry().
  for (const char* key : {"<Key-Right>", "<Key-Left>", "<Key-Down>", "<Key-End>", "<Control-Key-Left>",
                          "<Key-Delete>", "<Key-BackSpace>"}) {
    tk::call("event", "generate", ".text", key);
  }
  // The mode stays set for the next string, which is therefore first laid out with the wrapping
  // chosen by this one's length.
  tk::call(".text", "configure", "-wrap", length % 2 ? "word" : "char");
  pump();
}

void through_everything(const std::string& text) {
  const tk::Obj s(text);
  // The widgets index by character, so Tcl's count is needed; text.size() would give bytes, three
  // for each Bengali letter.
  const long long length = tk::call("string", "length", s).to_int();
  for (const bool bold : {false, true}) {
    EXPECT_GE(tk::call("font", "measure", font(bold), s).to_int(), 0);
  }
  tk::call("font", "measure", tk::list("Noto Sans Bengali", -13), s);
  tk::call("::tk::unsupported::shapedGlyphs", font(false), s);
  tk::call(".label", "configure", "-text", s);
  through_entry(".entry", s, length);
  through_entry(".tentry", s, length);
  tk::call(".combo", "configure", "-values", tk::list(s, "x"));
  through_entry(".combo", s, length);
  through_text(s, length);
  tk::call(".canvas", "itemconfigure", "t", "-text", s);
  tk::call(".canvas", "itemconfigure", "r", "-text", s);
  tk::call(".canvas", "bbox", "t");
  tk::call(".canvas", "index", "t", "@40,20");
  tk::call(".canvas", "select", "from", "t", 1);
  tk::call(".canvas", "select", "to", "t", length / 2);
  // The list makes the whole string one cell for each column; passed bare, it would be split at
  // its spaces.
  tk::call(".tree", "item", "row", "-values", tk::list(s, s));
  tk::call(".tree", "heading", "a", "-text", s);
  pump();
}

}  // namespace

TEST(TkFuzz, GeneratedTextThroughEveryWidgetKind) {
  GuiSession gui;
  Widgets widgets;
  Generator generator(seed());
  const unsigned count = string_count();
  for (unsigned i = 0; i < count; ++i) {
    const std::string text = generator.next();
    // Printed with a failure in this pass, it tells how to repeat it: for string 41, set the same
    // seed and a count of 42.
    SCOPED_TRACE("string " + std::to_string(i) + " of seed " + std::to_string(seed()));
    through_everything(text);
    if (HasFailure()) break;
  }
}
