// Control shortcuts in our Tk (third_party/tk, control-keys.patch) under the Bengali layouts
// clerks type with, alone or as a second group: real key presses (XTest) on the test's own
// display with the keymap switched and read back. A Control key that gives a Bengali (or other
// non-Latin) letter acts as the Latin key of its position, so copy, paste, undo and the
// application's own Control bindings work in every editable widget; plain typing stays Bengali.

#include <gtest/gtest.h>
#include <tk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/tk/interp.h"
#include "app/ui/tk/obj.h"
#include "support/gui.h"
#include "support/temp_dir.h"
#include "support/x_keyboard.h"
#include "ui/tk_text_fixture.h"

namespace tk = app::ui::tk;
using namespace tk_text_fixture;
using testing_support::GuiSession;
using testing_support::pump;
using testing_support::pump_until;
using testing_support::XKeyboard;

namespace {

constexpr unsigned long kBengaliRa = 0x10009b0;  // র, the key of "v" under bd
constexpr unsigned long kProbhatAa = 0x1000986;  // আ, the key of "v" under Probhat

// The keyboard of the GuiSession's display, back to the US layout alone when the test ends.
struct SwitchedKeyboard {
  XKeyboard keys;
  ~SwitchedKeyboard() {
    keys.lock_group(0);
    try {
      tk::call("exec", "-ignorestderr", "setxkbmap", "-layout", "us");
    } catch (const tk::TclError& e) {
      ADD_FAILURE() << "the US layout was not restored: " << e.what();
    }
    pump();
  }
};

// Loads `layouts` with setxkbmap and locks `group`; an empty string when the display holds
// them as asked, else why not (the test skips).
std::string switch_layouts(XKeyboard& keys, const std::string& layouts, int group) {
  try {
    tk::call("exec", "-ignorestderr", "setxkbmap", "-layout", layouts);
  } catch (const tk::TclError& e) {
    return "setxkbmap -layout " + layouts + " failed: " + e.what();
  }
  if (!keys.lock_group(group)) return "the display does not lock group " + std::to_string(group + 1);
  if (keys.keysym("AB04", group, 0) != kBengaliRa) return "the display did not take the layouts " + layouts;
  pump();
  return "";
}

// What Tk reports for the last key of the chord: its keysym name (%K) while Control is held,
// else the text it types (%A).
std::string pressed(XKeyboard& keys, const std::vector<std::string>& chord) {
  tk::call("set", "::pressed", tk::list());
  keys.chord(chord);
  const auto count = [] { return tk::call("llength", tk::call("set", "::pressed")).to_int(); };
  pump_until([&] { return count() >= static_cast<long long>(chord.size()); });  // modifiers too
  const std::vector<tk::Obj> events = tk::call("set", "::pressed").elements();
  if (events.empty()) return "(no key press)";
  const std::vector<std::string> last = tk::strings(events.back());
  const bool control = std::find(chord.begin(), chord.end(), "LCTL") != chord.end();
  return control ? last.at(0) : last.at(1);
}

// Writes an XKB keymap with the symbols `symbols` (e.g. "pc+bd+fr:2+inet(evdev)") and compiles
// it into the display with xkbcomp; an empty string when done. `keycodes` and `symbols_extra`
// are statements added after the includes of their sections (e.g. "<AB04> = 56;").
std::string load_keymap(const testing_support::TempDir& dir, const std::string& symbols,
                        const std::string& symbols_extra = "", const std::string& keycodes = "") {
  const std::string path = (dir.path() / "keymap.xkb").string();
  std::ofstream(path) << "xkb_keymap {\n"
                      << "  xkb_keycodes { include \"evdev+aliases(qwerty)\" " << keycodes << " };\n"
                      << "  xkb_types { include \"complete\" };\n"
                      << "  xkb_compat { include \"complete\" };\n"
                      << "  xkb_symbols { include \"" << symbols << "\" " << symbols_extra << " };\n"
                      << "};\n";
  const std::string display = tk::call("set", "::env(DISPLAY)").str();
  try {
    tk::call("exec", "-ignorestderr", "xkbcomp", "-w", "0", path, display);
  } catch (const tk::TclError& e) {
    return "xkbcomp could not load " + symbols + ": " + e.what();
  }
  return "";
}

}  // namespace

// The mapping itself, read back from a binding on a focused toplevel under keymaps compiled into
// the display: the first group with a Latin symbol for the key, else the key's US symbol; Shift
// and Caps Lock pick the level; Alt with Control keeps the keymap's symbol, and without Control
// the key types its own letter. With input methods (Tk's default) and without: the keysym is
// looked up on different paths.
TEST(TkKeyboard, AControlKeyOfAnotherScriptGivesTheLatinKeyOfItsPosition) {
  GuiSession gui;
  SwitchedKeyboard switched;
  XKeyboard& keys = switched.keys;
  testing_support::TempDir dir;
  tk::call("toplevel", ".keys", "-width", 200, "-height", 100);
  tk::call("bind", ".keys", "<KeyPress>", "lappend ::pressed [list %K %A]");
  pump();
  tk::call("focus", "-force", ".keys");
  pump();

  struct Press {
    int group;  // the group locked
    std::vector<std::string> chord;
    const char* expected;  // %K with Control held, else the text typed
  };
  struct Keymap {
    const char* symbols;  // the keymap's groups
    unsigned long ab04;   // the symbol of AB04 in its first group, read back
    std::vector<Press> presses;
  };
  const Keymap keymaps[] = {
      // bd alone: no group gives a Latin letter, so the US keyboard's.
      {"pc+bd+inet(evdev)",
       kBengaliRa,
       {{0, {"LCTL", "AB04"}, "v"},
        {0, {"LCTL", "AB03"}, "c"},
        {0, {"LCTL", "LFSH", "AB04"}, "V"},
        {0, {"LCTL", "AE01"}, "1"},
        {0, {"LCTL", "AD01"}, "q"},
        {0, {"LCTL", "LALT", "AB04"}, "U09B0"},
        {0, {"LCTL", "RTRN"}, "Return"},
        {0, {"AB04"}, "র"},
        {0, {"LFSH", "AB04"}, "ল"}}},
      // Probhat alone.
      {"pc+in(ben_probhat)+inet(evdev)",
       kProbhatAa,
       {{0, {"LCTL", "AB04"}, "v"}, {0, {"LCTL", "AD01"}, "q"}, {0, {"AB04"}, "আ"}}},
      // us,bd with bd active.
      {"pc+us+bd:2+inet(evdev)",
       'v',
       {{1, {"LCTL", "AB04"}, "v"}, {1, {"LCTL", "LFSH", "AB06"}, "N"}, {1, {"AB04"}, "র"}}},
      // bd,ru,fr: the first Latin group is the French one, whose "a" sits where US has "q".
      {"pc+bd+ru:2+fr:3+inet(evdev)",
       kBengaliRa,
       {{0, {"LCTL", "AD01"}, "a"},
        {1, {"LCTL", "AD01"}, "a"},
        {1, {"LCTL", "LFSH", "AC01"}, "Q"},
        {2, {"LCTL", "AD01"}, "a"},
        {1, {"AD01"}, "й"}}},
      // bd,ru: still no Latin group.
      {"pc+bd+ru:2+inet(evdev)", kBengaliRa, {{1, {"LCTL", "AD01"}, "q"}, {1, {"LCTL", "AB04"}, "v"}}},
  };
  const tk::Obj input_methods = tk::call("tk", "useinputmethods");
  struct RestoreInputMethods {
    tk::Obj value;
    ~RestoreInputMethods() { tk::call("tk", "useinputmethods", value); }
  } restore{input_methods};
  for (const bool use_input_methods : {true, false}) {
    const std::string used = tk::call("tk", "useinputmethods", use_input_methods ? 1 : 0).str();
    for (const Keymap& keymap : keymaps) {
      const std::string why = load_keymap(dir, keymap.symbols);
      if (!why.empty()) GTEST_SKIP() << why;
      if (keys.keysym("AB04", 0, 0) != keymap.ab04) GTEST_SKIP() << "the display did not take " << keymap.symbols;
      for (const Press& p : keymap.presses) {
        std::string chord;
        for (const std::string& k : p.chord) chord += k + " ";
        SCOPED_TRACE(std::string(keymap.symbols) + " group " + std::to_string(p.group + 1) + ": " + chord +
                     "(input methods " + used + ")");
        if (!keys.lock_group(p.group)) GTEST_SKIP() << "the display does not lock group " << p.group + 1;
        pump();
        EXPECT_EQ(pressed(keys, p.chord), p.expected);
      }
    }
    // Caps Lock with Control gives the capital, as Tk's <Control-Lock-Key-V> expects.
    ASSERT_EQ(load_keymap(dir, "pc+bd+inet(evdev)"), "");
    keys.lock_group(0);
    pump();
    pressed(keys, {"CAPS"});
    EXPECT_EQ(pressed(keys, {"LCTL", "AB04"}), "V") << "input methods " << used;
    pressed(keys, {"CAPS"});
  }
}

// Copy, paste, undo and redo (Control-Shift) and an application binding on "all", pressed as a
// clerk does in each editable widget under bd and under us,bd with bd active; typing stays
// Bengali.
TEST(TkKeyboard, CopyPasteAndShortcutsWorkUnderBengaliLayouts) {
  GuiSession gui;
  SwitchedKeyboard switched;
  XKeyboard& keys = switched.keys;
  tk::call("bind", "all", "<Control-Key-s>", "incr ::saved");
  struct Layout {
    const char* layouts;
    int group;
  };
  for (const Layout& layout : {Layout{"bd", 0}, Layout{"us,bd", 1}}) {
    const std::string why = switch_layouts(keys, layout.layouts, layout.group);
    if (!why.empty()) GTEST_SKIP() << why;
    int n = 0;
    for (const Editable& e : kEditables) {
      SCOPED_TRACE(std::string(layout.layouts) + " " + e.create);
      const std::string w = make_editable(e, ".e" + std::to_string(n++), "কাস্টমস শুল্ক");
      if (e.text) tk::call(w, "configure", "-undo", 1);
      const auto text = [&] { return content(w, e.text); };
      const auto press = [&](const std::vector<std::string>& chord, const std::function<bool()>& done) {
        keys.chord(chord);
        return pump_until(done, std::chrono::milliseconds(3000));
      };

      // Ctrl+C copies the selection.
      if (e.text) {
        tk::call(w, "tag", "add", "sel", "1.0", "end-1c");
      } else {
        tk::call(w, "selection", "range", 0, "end");
      }
      tk::call("clipboard", "clear");
      tk::call("clipboard", "append", "nothing");
      EXPECT_TRUE(press({"LCTL", "AB03"}, [] { return tk::call("clipboard", "get").str() != "nothing"; }));
      EXPECT_EQ(tk::call("clipboard", "get").str(), "কাস্টমস শুল্ক");

      // Ctrl+V pastes the clipboard at the cursor.
      set_content(w, e.text, "", 0);
      tk::call("clipboard", "clear");
      tk::call("clipboard", "append", "চট্টগ্রাম বন্দর");
      EXPECT_TRUE(press({"LCTL", "AB04"}, [&] { return !text().empty(); }));
      EXPECT_EQ(text(), "চট্টগ্রাম বন্দর");

      // The key of "v" without Control types র.
      set_content(w, e.text, "", 0);
      if (e.text) tk::call(w, "edit", "reset");
      EXPECT_TRUE(press({"AB04"}, [&] { return !text().empty(); }));
      EXPECT_EQ(text(), "র");

      // Ctrl+Z takes the typing back and Ctrl+Shift+Z brings it again (the text widget's undo).
      if (e.text) {
        EXPECT_TRUE(press({"LCTL", "AB01"}, [&] { return text().empty(); }));
        EXPECT_TRUE(press({"LCTL", "LFSH", "AB01"}, [&] { return text() == "র"; }));
      }

      // The application's own binding on "all" fires.
      tk::call("set", "::saved", 0);
      EXPECT_TRUE(press({"LCTL", "AC02"}, [] { return tk::call("set", "::saved").to_int() == 1; }));
      tk::call("destroy", w);
    }
  }
}

namespace {

// A focused toplevel ".keys" recording each key press as {%K %A} in ::pressed (see pressed()).
void focused_key_window() {
  tk::call("toplevel", ".keys", "-width", 200, "-height", 100);
  tk::call("bind", ".keys", "<KeyPress>", "lappend ::pressed [list %K %A]");
  pump();
  tk::call("focus", "-force", ".keys");
  pump();
}

// The requests Tk has sent to the X server on its display so far.
unsigned long tk_requests() { return XNextRequest(Tk_Display(Tk_MainWindow(tk::interp()))); }

constexpr unsigned long kEuroSign = 0x20ac;
constexpr unsigned kMod3 = 1U << 5;  // Mod3Mask
constexpr unsigned kMod5 = 1U << 7;  // Mod5Mask

}  // namespace

// AltGr with Control types its own character and no Control-letter shortcut fires where the
// keymap gives the level-3 shift a modifier of its own (Mod3, while Mode_switch stays on Mod5):
// on de, Ctrl+AltGr+E is the euro sign, not Ctrl+E. With input methods (Tk's default). Xlib's
// own lookup in a Tk that has seen other keymaps may not follow the level-3 modifier's move, so
// the test first checks that AltGr+E alone types the euro sign.
TEST(TkKeyboard, AltGrWithControlKeepsItsCharacterWhenTheLevelThreeShiftHasAModifierOfItsOwn) {
  GuiSession gui;
  SwitchedKeyboard switched;
  XKeyboard& keys = switched.keys;
  testing_support::TempDir dir;
  focused_key_window();
  tk::call("bind", "all", "<Control-Key-e>", "incr ::control_e");  // beside .keys' own <KeyPress>
  const std::string why = load_keymap(dir, "pc+de+inet(evdev)", "modifier_map Mod3 { <RALT>, <LVL3> };");
  if (!why.empty()) GTEST_SKIP() << why;
  if (keys.keysym("AD03", 0, 2) != kEuroSign || keys.modifiers("LVL3") != kMod3 ||
      keys.modifiers("MDSW") != kMod5) {
    GTEST_SKIP() << "the display did not take de with the level-3 shift on Mod3";
  }
  pump();
  if (pressed(keys, {"RALT", "AD03"}) != "€") {
    GTEST_SKIP() << "Xlib's lookup in this process types no euro sign with AltGr on Mod3 (it has seen "
                    "other keymaps; ctest runs each test alone)";
  }
  tk::call("set", "::control_e", 0);
  EXPECT_EQ(pressed(keys, {"LCTL", "RALT", "AD03"}), "EuroSign");
  EXPECT_EQ(tk::call("set", "::control_e").to_int(), 0);
  EXPECT_EQ(pressed(keys, {"LCTL", "AD03"}), "e");
  EXPECT_GE(tk::call("set", "::control_e").to_int(), 1);
}

// A Control key that needs the keyboard map (bd: no group gives a Latin letter, so the key's US
// position) reads it once per keymap change: many such keys cost Tk no more X requests than
// there are keys (reading per key cost two round trips a key: 40 for 20), and
// after a keymap that gives AB04 and AB05 each other's keycodes they still act as "v" and "b".
TEST(TkKeyboard, TheKeymapIsReadOncePerKeymapChangeNotPerControlKey) {
  GuiSession gui;
  SwitchedKeyboard switched;
  XKeyboard& keys = switched.keys;
  testing_support::TempDir dir;
  focused_key_window();
  const std::string why = load_keymap(dir, "pc+bd+inet(evdev)");
  if (!why.empty()) GTEST_SKIP() << why;
  if (keys.keysym("AB04", 0, 0) != kBengaliRa) GTEST_SKIP() << "the display did not take bd";
  const int ab04 = keys.keycode("AB04");
  const int ab05 = keys.keycode("AB05");
  pump();
  ASSERT_EQ(pressed(keys, {"LCTL", "AB04"}), "v");  // the first reads the keymap

  constexpr unsigned long kPresses = 20;
  const unsigned long before = tk_requests();
  for (unsigned long i = 0; i < kPresses; ++i) ASSERT_EQ(pressed(keys, {"LCTL", "AB04"}), "v");
  EXPECT_LT(tk_requests() - before, kPresses);

  const std::string swapped = "<AB04> = " + std::to_string(ab05) + "; <AB05> = " + std::to_string(ab04) + ";";
  ASSERT_EQ(load_keymap(dir, "pc+bd+inet(evdev)", "", swapped), "");
  if (keys.keycode("AB04") != ab05) GTEST_SKIP() << "the display did not take the swapped keycodes";
  pump();
  EXPECT_EQ(pressed(keys, {"LCTL", "AB04"}), "v");
  EXPECT_EQ(pressed(keys, {"LCTL", "AB05"}), "b");
  EXPECT_EQ(pressed(keys, {"LCTL", "LFSH", "AB04"}), "V");
}

// In a character locale that is not UTF-8 Xlib turns a Bengali key into no text where no input
// method runs (Tk's "useinputmethods" off, or no input method to open); the session types its
// letter all the same, with input methods and without. The session runs in a process of its own
// (this program again) started under LC_ALL=C, since Tcl takes the locale from the environment
// once per process.
TEST(TkKeyboardDeathTest, ABengaliKeyTypesItsLetterUnderTheCLocale) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with the environment below
  // The locale of a session started with no language set, and nothing else naming one.
  const testing_support::ScopedEnv no_lang("LANG", std::nullopt);
  const testing_support::ScopedEnv no_language("LANGUAGE", std::nullopt);
  const testing_support::ScopedEnv no_ctype("LC_CTYPE", std::nullopt);
  const testing_support::ScopedEnv c_locale("LC_ALL", "C");
  EXPECT_EXIT(
      {
        GuiSession gui;
        SwitchedKeyboard switched;
        focused_key_window();
        const std::string why = switch_layouts(switched.keys, "bd", 0);
        if (!why.empty()) {
          std::fprintf(stderr, "no Bengali layout: %s\n", why.c_str());
          std::exit(44);
        }
        std::string typed;
        for (const int input_methods : {0, 1}) {
          tk::call("tk", "useinputmethods", input_methods);
          typed += "[" + pressed(switched.keys, {"AB04"}) + "]";
        }
        std::fprintf(stderr, "typed %s with LC_ALL=%s\n", typed.c_str(), std::getenv("LC_ALL"));
        std::exit(typed == "[র][র]" ? 42 : 43);
      },
      testing::ExitedWithCode(42), "typed \\[র\\]\\[র\\] with LC_ALL=C");
}
