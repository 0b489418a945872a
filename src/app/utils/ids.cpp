/*
 * Makes random identifiers and UTC time texts, and converts between such texts and local time.
 * parse_iso yields wall-clock fields with an optional offset; format_local and
 * local_day_bounds_utc turn those into epoch seconds and let the C library apply the local time
 * zone. now_iso and the day bounds are both written by utc_text and so share one form. Malformed
 * text ends in std::invalid_argument, thrown by invalid.
 */
#include "app/utils/ids.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <system_error>

namespace app::ids {

namespace {

// getrandom may be interrupted or return fewer bytes than asked, so it is called until the buffer
// is full. Failure throws, so no identifier is built from a partly filled buffer.
void fill_random(unsigned char* buf, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(buf + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    done += static_cast<std::size_t>(n);
  }
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // belong to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted to round down: -1 gives era -1,
  // not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Gives the day within the March-based year: 1 March is 0 and 1 January is (153 * 10 + 2) / 5 =
  // 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so 584388
  // + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string utc_text(std::int64_t epoch_seconds, int microsecond) {
  const std::time_t t = static_cast<std::time_t>(epoch_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // The fraction is left out when it is zero, so the texts come in two lengths.
  if (microsecond != 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06d+00:00", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, microsecond);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  return buf;
}

[[noreturn]] void invalid(std::string_view text) {
  throw std::invalid_argument("Invalid isoformat string: '" + std::string(text) + "'");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` ASCII digits; signs and spaces are refused. `whole` serves only the error
// message.
int digits(std::string_view text, std::string_view whole, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) invalid(whole);
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(text[i])) invalid(whole);
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// `m` must be 1 to 12, as it indexes the table; parse_iso tests the month earlier in the same
// condition.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// Seconds since the epoch of a naive date-time read as UTC wall-clock time.
std::int64_t naive_as_utc(const DateTime& dt) {
  // The offset is not applied here; callers that have one subtract it from the result.
  return days_from_civil(dt.year, static_cast<unsigned>(dt.month), static_cast<unsigned>(dt.day)) *
             86400 +
         dt.hour * 3600 + dt.minute * 60 + dt.second;
}

// Epoch seconds of an instant given as naive local wall-clock time (mktime picks the offset).
std::int64_t local_to_epoch(const DateTime& dt) {
  std::tm tm{};
  tm.tm_year = dt.year - 1900;
  tm.tm_mon = dt.month - 1;
  tm.tm_mday = dt.day;
  tm.tm_hour = dt.hour;
  tm.tm_min = dt.minute;
  tm.tm_sec = dt.second;
  // A negative value leaves it to mktime to find out whether daylight saving is in force at that
  // time.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&tm));
}

}  // namespace

std::string new_id() {
  unsigned char b[16];
  fill_random(b, sizeof b);
  // Sets the version (4) and variant bits of a random UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF
  // in byte 8 becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, four dashes and the closing NUL.
  char buf[37];
  std::snprintf(buf, sizeof buf,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return buf;
}

std::string now_iso() {
  const auto now = std::chrono::system_clock::now();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::int64_t seconds = us / 1000000;
  std::int64_t micro = us % 1000000;
  // Before 1970 the remainder is negative: -1 microsecond becomes second -1 with 999999
  // microseconds.
  if (micro < 0) micro += 1000000, seconds -= 1;
  return utc_text(seconds, static_cast<int>(micro));
}

DateTime parse_iso(std::string_view text) {
  DateTime dt;
  // The length test comes first so that positions 4 and 7 exist.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') invalid(text);
  dt.year = digits(text, text, 0, 4);
  dt.month = digits(text, text, 5, 2);
  dt.day = digits(text, text, 8, 2);
  if (dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > days_in_month(dt.year, dt.month)) {
    invalid(text);
  }
  std::size_t pos = 10;
  // A date alone is accepted; the time fields and the offset keep the defaults of DateTime.
  if (pos == text.size()) return dt;
  if (text[pos] != 'T' && text[pos] != ' ') invalid(text);
  ++pos;
  dt.hour = digits(text, text, pos, 2);
  if (pos + 2 >= text.size() || text[pos + 2] != ':') invalid(text);
  dt.minute = digits(text, text, pos + 3, 2);
  pos += 5;
  if (pos < text.size() && text[pos] == ':') {
    dt.second = digits(text, text, pos + 1, 2);
    pos += 3;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
      ++pos;
      std::size_t n = 0;
      int frac = 0;
      while (pos < text.size() && is_digit(text[pos])) {
        // Digits after the sixth are read but dropped, not rounded, which also keeps `frac` from
        // overflowing.
        if (n < 6) frac = frac * 10 + (text[pos] - '0');
        ++n, ++pos;
      }
      if (n == 0) invalid(text);
      // Scales a short fraction up to microseconds: ".5" gives 500000.
      for (std::size_t k = n; k < 6; ++k) frac *= 10;
      dt.microsecond = frac;
    }
  }
  // A leap second written as 60 is refused.
  if (dt.hour > 23 || dt.minute > 59 || dt.second > 59) invalid(text);
  // Without a suffix the offset stays unset, which local_day_bounds_utc takes as local time and
  // format_local as UTC.
  if (pos == text.size()) return dt;
  if (text[pos] == 'Z' && pos + 1 == text.size()) {
    dt.utc_offset_seconds = 0;
    return dt;
  }
  if (text[pos] != '+' && text[pos] != '-') invalid(text);
  const int sign = text[pos] == '-' ? -1 : 1;
  const int oh = digits(text, text, pos + 1, 2);
  if (pos + 3 >= text.size() || text[pos + 3] != ':') invalid(text);
  const int om = digits(text, text, pos + 4, 2);
  int os = 0;
  pos += 6;
  if (pos < text.size() && text[pos] == ':') {
    os = digits(text, text, pos + 1, 2);
    pos += 3;
  }
  if (pos != text.size() || oh > 23 || om > 59 || os > 59) invalid(text);
  // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
  dt.utc_offset_seconds = sign * (oh * 3600 + om * 60 + os);
  return dt;
}

std::string format_local(std::string_view iso_utc, std::string_view fmt) {
  const DateTime dt = parse_iso(iso_utc);
  // The offset is how far the wall clock is ahead of UTC, so it is subtracted: 05:30+05:30 is
  // 00:00 UTC.
  const std::int64_t epoch = naive_as_utc(dt) - dt.utc_offset_seconds.value_or(0);
  const std::time_t t = static_cast<std::time_t>(epoch);
  std::tm local{};
  localtime_r(&t, &local);
  const std::string pattern(fmt);
  // strftime returns 0 both for a buffer that is too small and for an empty result, so an empty
  // pattern has to be answered before the loop.
  if (pattern.empty()) return {};
  std::string out(256, '\0');
  for (;;) {
    const std::size_t n = std::strftime(out.data(), out.size(), pattern.c_str(), &local);
    // The size limit ends the loop for a pattern that expands to nothing; the result is then
    // empty.
    if (n > 0 || out.size() > 65536) {
      out.resize(n);
      return out;
    }
    out.resize(out.size() * 4);
  }
}

// Finds the epoch second of the reference (now when there is none), takes the local calendar day
// it falls in, and converts that day's midnight back to UTC.
std::pair<std::string, std::string> local_day_bounds_utc(const std::optional<DateTime>& reference) {
  std::int64_t ref_epoch = 0;
  if (!reference) {
    ref_epoch = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  } else if (reference->utc_offset_seconds) {
    ref_epoch = naive_as_utc(*reference) - *reference->utc_offset_seconds;
  } else {
    ref_epoch = local_to_epoch(*reference);
  }
  const std::time_t t = static_cast<std::time_t>(ref_epoch);
  std::tm local{};
  localtime_r(&t, &local);
  const std::int64_t midnight_wall =
      days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
      86400;
  // tm_gmtoff counts seconds east of UTC: in a zone six hours ahead, local midnight is 18:00 UTC
  // on the day before.
  const std::int64_t start = midnight_wall - local.tm_gmtoff;
  return {utc_text(start, 0), utc_text(start + 86400, 0)};
}

}  // namespace app::ids
