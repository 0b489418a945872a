/*
 * Pins down where _segment_runs cuts a text, first on chosen cases and then on random strings. A
 * run takes its class from its first letter or Bengali sign, and a cut falls where the next such
 * character has the other class. Spaces, digits and punctuation in between stay with the run
 * before them, or join the first run when the text starts with them.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/text_shaping_internal.h"
#include "app/utils/text.h"

namespace {

using app::text_shaping::_segment_runs;
using Runs = std::vector<std::string>;

TEST(SegmentRuns, BreaksOnlyBetweenLettersAndBengaliSignsOfDifferentClasses) {
  // Without a letter there is nothing to cut at: three spaces form one run, and the empty text
  // gives no runs.
  struct Case {
    const char* what;
    std::string text;
    Runs runs;
  } cases[] = {
      {"empty", "", {}},
      {"Latin label, colon and space, then a Bengali name",
       "Name: \u09b0\u09bf\u09ae\u09be",
       {"Name: ", "\u09b0\u09bf\u09ae\u09be"}},
      {"Bengali word, space, Latin word",
       "\u0995\u09be\u099c Work",
       {"\u0995\u09be\u099c ", "Work"}},
      {"leading digits and spaces join the first run",
       "  12 \u0995\u09be\u099c",
       {"  12 \u0995\u09be\u099c"}},
      {"an opening parenthesis belongs to the Bengali run", "(\u0995) ab", {"(\u0995) ", "ab"}},
      {"spaces only", "   ", {"   "}},
      {"a Bengali vowel sign after a Latin letter starts a Bengali run", "a\u09bfb",
       {"a", "\u09bf", "b"}},
      {"so does a hasanta after punctuation after Latin, with the letters after it",
       "Ltd.\u09cd\u09af\u0995", {"Ltd.", "\u09cd\u09af\u0995"}},
      {"a sign at the start makes its run Bengali", "\u09bf A", {"\u09bf ", "A"}},
      {"a mark of another script stays in the run", "e\u0301\u0995", {"e\u0301", "\u0995"}},
      {"Latin and Devanagari letters share a run", "ab\u0915\u093f", {"ab\u0915\u093f"}},
      {"a Bengali digit between Latin words stays Latin",
       "Lot \u09e7\u09e8 box",
       {"Lot \u09e7\u09e8 box"}},
      {"taka sign and amount join the Bengali run",
       "\u099f\u09be\u0995\u09be \u09f3 1,200.00",
       {"\u099f\u09be\u0995\u09be \u09f3 1,200.00"}},
      {"conjunct with virama and ZWJ stays whole",
       "\u0995\u09cd\u200d\u09b7x",
       {"\u0995\u09cd\u200d\u09b7", "x"}},
      {"three runs", "A \u0995 B", {"A ", "\u0995 ", "B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(_segment_runs(c.text), c.runs) << c.what;
}

TEST(SegmentRuns, JoinedRunsGiveBackTheText) {
  const std::u32string alphabet =
      U"aZ \u0995\u09b7\u09cd\u09bf\u09c7\u09be\u0981\u09e7\u09f3,.(\u200d\u0915\u03b1\U0001F600";
  // The standard fixes the sequence of mt19937 for a given seed, so a failing string comes back on
  // the next run.
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    std::u32string chars;
    // Lengths go from 0 to 11; at 0 there are no runs to join and both strings are empty.
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) chars += alphabet[rng() % alphabet.size()];
    const std::string text = app::text::encode(chars);
    std::string joined;
    for (const std::string& run : _segment_runs(text)) {
      // Checked separately, because an empty run would leave the joined text unchanged.
      EXPECT_FALSE(run.empty());
      joined += run;
    }
    EXPECT_EQ(joined, text);
  }
}

}  // namespace
