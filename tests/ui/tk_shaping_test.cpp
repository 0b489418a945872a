// Bengali in our Tk (third_party/tk, the HarfBuzz shaping patch), checked against HarfBuzz run
// directly on the Bengali face printed documents use: widths, glyphs and the face itself, the
// insertion cursor and clicks landing on cluster starts in every editable widget, real key
// events typed under the test display's Bengali keyboard, and a text widget tag edge inside a
// cluster.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/ui/tk/obj.h"
#include "support/gui.h"
#include "support/harfbuzz_reference.h"
#include "ui/tk_text_fixture.h"

namespace tk = app::ui::tk;
using testing_support::GuiSession;
using testing_support::harfbuzz;
using testing_support::HbResult;
using testing_support::printing_face;
using testing_support::pump;

namespace {

using namespace tk_text_fixture;

// The resident memory of this process in KiB.
long long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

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

TEST(TkShaping, ACutClusterShowsNoDottedCircle) {
  GuiSession gui;
  // A vowel sign without its consonant, as a selection or tag edge can leave it.
  const std::string face = printing_face(false);
  const unsigned circle = harfbuzz(face, "\u25CC", kPixels).glyphs.at(0);
  for (const char* orphan : {"ি", "ো", "্য"}) {
    const std::vector<tk::Obj> glyphs =
        tk::call("::tk::unsupported::shapedGlyphs", widget_font(false), orphan).elements();
    // The vowel sign itself is drawn, from the Bengali face, as a real glyph (not .notdef).
    EXPECT_FALSE(glyphs.empty()) << orphan;
    for (const tk::Obj& g : glyphs) {
      const std::vector<std::string> f = tk::strings(g);
      EXPECT_EQ(f[0], face) << orphan;
      EXPECT_NE(std::stoul(f[1]), 0u) << orphan;
      EXPECT_NE(std::stoul(f[1]), circle) << orphan;
    }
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

TEST(TkShaping, TheCacheOfShapedLinesStaysBounded) {
  GuiSession gui;
  const tk::Obj font = widget_font(false);
  tk::call("label", ".keep", "-font", font);  // keeps the font, and its cache, alive
  const std::string digits[] = {"০", "১", "২", "৩", "৪", "৫", "৬", "৭", "৮", "৯"};
  const auto line = [&](int n) {
    std::string number;
    for (int d = 0; d < 6; ++d, n /= 10) number = digits[n % 10] + number;
    return "মেসার্স রহিম ট্রেডার্স, চট্টগ্রাম " + number;
  };
  for (int i = 0; i < 2000; ++i) tk::call("font", "measure", font, line(i));
  const long long before = resident_kib();
  // Every line new: without a bound these alone would hold well over 50 MB.
  for (int i = 2000; i < 62000; ++i) tk::call("font", "measure", font, line(i));
  EXPECT_LT(resident_kib() - before, 16 * 1024);
  // A line measured again gives the same width as the first time.
  EXPECT_EQ(tk::call("font", "measure", font, line(7)).to_int(),
            tk::call("font", "measure", font, line(7)).to_int());
}
