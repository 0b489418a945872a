// The date reader behind the bill, payment and expense forms.
#include "app/utils/dates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using app::dates::parse_date;

// Day-first input may use slash, hyphen or dot, while the year-first rows use only hyphens. Day
// comes before month, so "5/3/2026" must give 2026-03-05, not 3 May.
TEST(ParseDate, AcceptedFormsBecomeIso) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-18", "2026-12-18"},
      {"2026-3-5", "2026-03-05"},
      {"18/12/2026", "2026-12-18"},
      {"18-12-2026", "2026-12-18"},
      {"18.12.2026", "2026-12-18"},
      {"5/3/2026", "2026-03-05"},
      {"05.3.2026", "2026-03-05"},
      {"  1-1-2027\t", "2027-01-01"},
      {"29/02/2024", "2024-02-29"},        // leap year
      {"2000-02-29", "2000-02-29"},        // divisible by 400
      {"31.12.9999", "9999-12-31"},
      {"\u09e8\u09e6\u09e8\u09ec-\u09e7\u09e8-\u09e7\u09ee", "2026-12-18"},  // ২০২৬-১২-১৮
      {"\u09e7\u09ee/\u09e7\u09e8/\u09e8\u09e6\u09e8\u09ec", "2026-12-18"},  // ১৮/১২/২০২৬
      {"\uff11\uff18.12.2026", "2026-12-18"},                                // full-width digits
  };
  // Wrapping `want` in an optional lets a refused input show up as a mismatch, with no empty
  // result to dereference.
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(parse_date(in), std::optional<std::string>(want)) << "input: " << in;
  }
}

// "12/18/2026" has no month 18 and must not be retried month-first. 1900 divides by 100 but not by
// 400, so it has no 29 February.
TEST(ParseDate, RefusesOtherFormsAndImpossibleDays) {
  const char* const cases[] = {
      "",           "   ",          "2026-02-30", "2025-02-29", "1900-02-29", "31/04/2026", "2026-13-01",
      "00/01/2026", "2026-00-10",   "0000-01-01", "2026/12/18", "2026.12.18", "18/12-2026", "18/12/26",
      "12/18/2026", "2026-12-18x",  "2026-12",    "18 12 2026", "2026-12-18 10:00",        "+2026-12-18",
      "-2026-12-18", "2026-012-18", "20260-1-1",  "١٨/١٢/٢٠٢٦x", "18//12/2026", "2026-12-18-",
  };
  // EXPECT_EQ doesn't stop the loop, so one run reports each failing row, and the streamed input
  // tells them apart.
  for (const char* in : cases) EXPECT_EQ(parse_date(in), std::nullopt) << "input: " << in;
}

}  // namespace
