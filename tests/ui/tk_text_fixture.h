#pragma once
// Shared by the Bengali shaping and editing tests of our Tk: the texts, the widget font, the four
// editable widget kinds, and real key events with the cursor read back.

#include <set>
#include <string>
#include <vector>

#include "app/ui/styles.h"
#include "app/ui/tk/obj.h"
#include "support/gui.h"

namespace tk_text_fixture {

namespace tk = app::ui::tk;

inline constexpr int kPixels = 18;

// The texts of a real bill and customer list, with the conjuncts, reph, ZWJ and ZWNJ forms.
inline const std::vector<std::string> kTexts = {
    "কাস্টমস শুল্ক ও ভ্যাট", "এআইটি (অগ্রিম আয়কর)", "চট্টগ্রাম বন্দর", "মেসার্স রহিম ট্রেডার্স",
    "স্বাস্থ্য সনদ",          "ক্ষ",                  "স্ত্র",           "র\u200d্যা",
    "ক্\u200cষ",
};

// "মেসার্স কাস্টমস র‍্যা ক্‌ষ স্ত্র": reph, conjuncts, ZWJ and ZWNJ on one line.
inline const std::string kLine = "মেসার্স কাস্টমস র\u200d্যা ক্\u200cষ স্ত্র";

inline tk::Obj widget_font(bool bold) {
  return bold ? tk::list(app::ui::styles::font_family(), -kPixels, "bold")
              : tk::list(app::ui::styles::font_family(), -kPixels);
}

inline std::string describe(const std::set<long long>& s) {
  std::string out;
  for (long long v : s) out += std::to_string(v) + " ";
  return out;
}

// A key pressed and released; `state` holds modifiers (4: Control, 1: Shift).
// Without `state` Tk puts in the Shift a keysym of the keyboard map needs.
inline void key(const std::string& w, const std::string& keysym, int state = 0) {
  for (const char* type : {"<KeyPress>", "<KeyRelease>"}) {
    if (state == 0) {
      tk::call("event", "generate", w, type, "-keysym", keysym);
    } else {
      tk::call("event", "generate", w, type, "-keysym", keysym, "-state", state);
    }
  }
  testing_support::pump();
}

struct Editable {
  const char* create;
  bool text;
};
inline const Editable kEditables[] = {
    {"entry", false}, {"ttk::entry", false}, {"ttk::combobox", false}, {"text", true}};

// An index of an entry-like widget or a text widget (as a column of line 1).
inline long long column(const std::string& w, bool text, const std::string& index) {
  const std::string at = tk::call(w, "index", index).str();
  return text ? std::stoll(at.substr(at.find('.') + 1)) : std::stoll(at);
}
inline long long cursor(const std::string& w, bool text) { return column(w, text, "insert"); }

// The index `i` (a code point of line 1) in the widget's own form.
inline std::string index_of(bool text, long long i) {
  return text ? "1." + std::to_string(i) : std::to_string(i);
}

inline std::string content(const std::string& w, bool text) {
  return text ? tk::call(w, "get", "1.0", "end-1c").str() : tk::call(w, "get").str();
}

// Replaces the content and puts the cursor at `at`, the selection cleared.
inline void set_content(const std::string& w, bool text, const std::string& value, long long at = 0) {
  if (text) {
    tk::call(w, "delete", "1.0", "end");
    tk::call(w, "insert", "end", value);
    tk::call(w, "tag", "remove", "sel", "1.0", "end");
    tk::call(w, "mark", "set", "insert", index_of(true, at));
  } else {
    tk::call(w, "delete", 0, "end");
    tk::call(w, "insert", 0, value);
    tk::call(w, "selection", "clear");
    tk::call(w, "icursor", at);
  }
}

inline std::string make_editable(const Editable& e, const std::string& path, const std::string& value) {
  if (e.text) {
    tk::call("text", path, "-font", widget_font(false), "-width", 50, "-height", 2);
  } else {
    tk::call(e.create, path, "-font", widget_font(false), "-width", 50);
  }
  set_content(path, e.text, value);
  tk::call("pack", path);
  testing_support::pump();
  tk::call("focus", "-force", path);
  testing_support::pump();
  return path;
}

}  // namespace tk_text_fixture
