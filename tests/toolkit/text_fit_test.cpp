// Clipping and fitting of long texts for display: measurement counts, cut positions and the
// real font measure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/ui/tk/text_fit.h"
#include "app/utils/text.h"
#include "support/gui.h"

namespace tk = app::ui::tk;
namespace text = app::text;

namespace {

// A measure of 10 px per code point (marks and joiners 0), counting its calls.
struct CountingMeasure {
  int calls = 0;
  int operator()(const std::string& s) {
    ++calls;
    int width = 0;
    for (const char32_t cp : text::decode(s)) width += (cp >= 0x09BC && cp <= 0x09D7) || cp == 0x200D ? 0 : 10;
    return width;
  }
};

bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
std::string without_ellipsis(const std::string& s) {
  return s.ends_with(tk::kEllipsis) ? s.substr(0, s.size() - 3) : s;
}

TEST(TextFit, FitsInLogarithmicallyManyMeasurementsAndCutsOnlyBetweenClusters) {
  struct Case {
    const char* what;
    std::string text;
    int max_width;
  };
  std::string bengali;  // "ক্ষি" clusters: consonant, virama, consonant, vowel sign
  for (int i = 0; i < 25000; ++i) bengali += "\u0995\u09CD\u09B7\u09BF";
  const Case cases[] = {
      {"10,000 W", std::string(10000, 'W'), 420},
      {"100,000 W", std::string(100000, 'W'), 420},
      {"100,000 Bengali code points", bengali, 425},
      {"fits exactly", std::string(42, 'W'), 420},
      {"nothing but the ellipsis fits", std::string(50, 'W'), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingMeasure measure;
    const std::string shown = tk::fit_width(c.text, c.max_width, std::ref(measure));
    EXPECT_LE(measure.calls, 2 + static_cast<int>(std::ceil(std::log2(c.max_width + 2.0))));
    CountingMeasure check;
    EXPECT_LE(check(shown), c.max_width + 10);  // the ellipsis itself may be the overflow
    if (c.text.size() == 42) {
      EXPECT_EQ(shown, c.text);
      continue;
    }
    ASSERT_TRUE(shown.ends_with(tk::kEllipsis));
    const std::string head = without_ellipsis(shown);
    EXPECT_TRUE(starts_with(c.text, head));
    EXPECT_EQ(text::encode(text::decode(head)), head);  // whole UTF-8 sequences
    // No cluster is split: the cut falls before a consonant that starts one.
    if (!head.empty() && c.text == bengali) EXPECT_EQ(head.size() % 12, 0u);
    // And the longest such head: one more cluster would not fit.
    if (c.text != bengali && c.max_width > 20) EXPECT_GT(check(head + "W" + tk::kEllipsis), c.max_width);
  }
}

TEST(TextFit, ClipsKeepShortTextsAndBoundLongOnes) {
  const std::string bengali = "\u0995\u09CD\u09B7\u09BF";  // one cluster of four code points
  struct Case {
    const char* what;
    std::string text;
    std::size_t max;
    std::string clipped;
  };
  const Case cases[] = {
      {"short", "Rahim Traders", 20, "Rahim Traders"},
      {"exactly the room", "abcde", 5, "abcde"},
      {"cut", "abcdefgh", 5, "abcd\u2026"},
      {"not inside a cluster", "ab" + bengali + bengali, 5, "ab\u2026"},
      {"Bengali whole clusters", bengali + bengali + bengali, 9, bengali + bengali + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tk::clip_text(c.text, c.max), c.clipped);
  }
  EXPECT_EQ(tk::clip_middle("0123456789", 10), "0123456789");
  EXPECT_EQ(tk::clip_middle("0123456789abcdefghij", 10), "012345\u2026hij");
  EXPECT_EQ(text::length(tk::clip_text(std::string(100000, 'x'))), tk::kShownTextChars);

  // A message: each line clipped in its middle, at most 25 lines, short ones untouched.
  EXPECT_EQ(tk::clip_message("Saved.\nTwo lines."), "Saved.\nTwo lines.");
  std::string many;
  for (int i = 0; i < 100; ++i) many += std::string(1000, 'a' + i % 26) + "\n";
  const std::string clipped = tk::clip_message(many);
  EXPECT_LE(text::length(clipped), 25u * 301u + 1u);
  EXPECT_TRUE(clipped.ends_with("\n\u2026"));

  // Every line break ends a line (a CR LF pair once) and shows as a line feed, so a reply's
  // lines count however they are broken.
  EXPECT_EQ(tk::clip_message("one\r\ntwo\u2028three\u0085four\vfive\x1csix\u2029"),
            "one\ntwo\nthree\nfour\nfive\nsix\n");
  std::string separated;
  for (int i = 0; i < 100; ++i) separated += std::string(10, 'a' + i % 26) + "\u2028";
  const std::string clipped_separated = tk::clip_message(separated);
  EXPECT_EQ(std::count(clipped_separated.begin(), clipped_separated.end(), '\n'), 25);
  EXPECT_TRUE(clipped_separated.ends_with("\n\u2026")) << clipped_separated;
}

TEST(TextFit, PathsWrapBetweenFoldersNeverInsideAName) {
  CountingMeasure measure;  // 10 px a character
  const std::string status = "Backup saved: /home/clerk/Backups/halvory-backup-2026-12-17.zip (4 file(s)).";
  const std::string wrapped = tk::wrap_at_breaks(status, 300, std::ref(measure));
  // Line breaks stand where a space was, or right after a folder separator.
  std::string rejoined;
  for (const char c : wrapped) {
    if (c == '\n') {
      if (!rejoined.ends_with("/")) rejoined += ' ';
    } else {
      rejoined += c;
    }
  }
  EXPECT_EQ(rejoined, status) << wrapped;
  EXPECT_NE(wrapped.find('\n'), std::string::npos);
  std::size_t start = 0;
  while (start <= wrapped.size()) {
    const std::size_t end = std::min(wrapped.find('\n', start), wrapped.size());
    const std::string line = wrapped.substr(start, end - start);
    EXPECT_LE(line.size() * 10, 300u) << line;
    start = end + 1;
  }
  EXPECT_NE(wrapped.find("halvory-backup-2026-12-17.zip"), std::string::npos);
  EXPECT_EQ(tk::wrap_at_breaks("Backup saved: a.zip (1 file(s)).", 600, std::ref(measure)),
            "Backup saved: a.zip (1 file(s)).");

  // Each line break of the text ends a line, as a line feed; the next line is measured anew.
  const struct {
    std::string text, wrapped;
  } breaks[] = {
      {"Saved:\u2028/home/a.zip\r\nDone", "Saved:\n/home/a.zip\nDone"},
      {"Copy failed\u0085disk full\vTry again", "Copy failed\ndisk full\nTry again"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaa\u2029bbbb cccc", "aaaaaaaaaaaaaaaaaaaaaaaaa\nbbbb cccc"},
      {"one\n\ntwo\r\n", "one\n\ntwo\n"},
  };
  for (const auto& c : breaks) EXPECT_EQ(tk::wrap_at_breaks(c.text, 300, std::ref(measure)), c.wrapped) << c.text;
}

TEST(TextFit, RealFontMeasureFitsWithinTheRoom) {
  testing_support::GuiSession gui;
  const tk::Obj font = tk::list("Helvetica", 12, "bold");
  const std::string name = std::string(10000, 'W');
  const std::string shown = tk::fit_width(name, font, 420);
  EXPECT_LE(tk::call("font", "measure", font, shown).to_int(), 420);
  EXPECT_GT(tk::call("font", "measure", font, without_ellipsis(shown) + "WW" + tk::kEllipsis).to_int(), 420);
}

}  // namespace
