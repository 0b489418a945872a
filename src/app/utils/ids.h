#pragma once
// Record identifiers and timestamps. Stored timestamps are UTC; local time is for display.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace app::ids {

// A random version-4 UUID in canonical lower-case form, from the OS's CSPRNG (getrandom).
std::string new_id();

// Now in UTC: "YYYY-MM-DDTHH:MM:SS.ffffff+00:00", without ".ffffff" when the microseconds are 0.
std::string now_iso();

// A date-time as ISO 8601 text holds it: naive (no zone) or with a UTC offset.
struct DateTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  std::optional<int> utc_offset_seconds;  // nullopt: no zone in the text
};

// Parses "YYYY-MM-DD", optionally followed by "T" or " ", "HH:MM[:SS[.f{1,6}]]" and "Z" or
// "+HH:MM[:SS]" / "-HH:MM". Throws std::invalid_argument("Invalid isoformat string: '...'").
DateTime parse_iso(std::string_view text);

// The timestamp in the PC's local time zone, formatted with a strftime pattern. Text without
// a zone is taken as UTC. Throws std::invalid_argument for text that is not ISO 8601.
std::string format_local(std::string_view iso_utc, std::string_view fmt = "%Y-%m-%d %H:%M");

// (start, end) in the now_iso form: the local calendar day of `reference` (now when nullopt; a
// naive reference is local time) from local midnight, with the UTC offset in force at the
// reference, to 24 hours later.
std::pair<std::string, std::string> local_day_bounds_utc(
    const std::optional<DateTime>& reference = std::nullopt);

}  // namespace app::ids
