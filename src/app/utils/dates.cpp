/*
 * Turns a typed date into a single text form or refuses it with an empty optional. parse_date has
 * split cut the text into digit runs and separators, picks the field order from the run widths,
 * and lets is_real_date check the calendar before anything is printed.
 */
#include "app/utils/dates.h"

#include <array>
#include <cstdio>
#include <vector>

#include "app/utils/text.h"

namespace app::dates {

namespace {

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The text split into digit runs (as numbers, with their lengths) and the separators between
// them; false when it holds anything else or does not alternate run, separator, run.
struct DateFields {
  std::vector<int> values;
  std::vector<std::size_t> widths;
  std::vector<char32_t> separators;
};

std::optional<DateFields> split(std::string_view text) {
  DateFields fields;
  bool in_run = false;
  for (const char32_t cp : app::text::decode(app::text::strip(text))) {
    if (const int digit = app::text::decimal_value(cp); digit >= 0) {
      if (!in_run) {
        fields.values.push_back(0);
        fields.widths.push_back(0);
        in_run = true;
      }
      // The cap also keeps each value at 9999 or less, so the multiplication below cannot
      // overflow.
      if (fields.widths.back() >= 4) return std::nullopt;  // no field is longer than a year
      fields.values.back() = fields.values.back() * 10 + digit;
      ++fields.widths.back();
    } else if (in_run && (cp == '-' || cp == '/' || cp == '.')) {
      fields.separators.push_back(cp);
      in_run = false;
    } else {
      return std::nullopt;
    }
  }
  // Ending inside a run rules out empty text and a trailing separator. Three runs then mean
  // exactly two separators, which parse_date relies on when it indexes them.
  if (!in_run || fields.values.size() != 3) return std::nullopt;
  return fields;
}

bool is_day_or_month(std::size_t width) { return width == 1 || width == 2; }

}  // namespace

bool is_real_date(int year, int month, int day) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  const int last = kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && is_leap(year) ? 1 : 0);
  return day <= last;
}

std::optional<std::string> parse_date(std::string_view text) {
  const std::optional<DateFields> p = split(text);
  if (!p || p->separators[0] != p->separators[1]) return std::nullopt;
  int year = 0;
  int month = 0;
  int day = 0;
  // Year first is taken only with dashes: 2026/12/18 fails here and, its first run being four
  // wide, below too.
  if (p->widths[0] == 4 && p->separators[0] == '-' && is_day_or_month(p->widths[1]) &&
      is_day_or_month(p->widths[2])) {
    year = p->values[0];
    month = p->values[1];
    day = p->values[2];
  } else if (is_day_or_month(p->widths[0]) && is_day_or_month(p->widths[1]) && p->widths[2] == 4) {
    day = p->values[0];
    month = p->values[1];
    year = p->values[2];
  } else {
    return std::nullopt;
  }
  // is_real_date sets no lower bound on the year, so 0000 is refused here.
  if (year < 1 || !is_real_date(year, month, day)) return std::nullopt;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return std::string(buf);
}

}  // namespace app::dates
