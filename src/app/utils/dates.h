#pragma once
// Reading the dates clerks type into the bill, payment and expense forms. Every stored date
// must be YYYY-MM-DD: the ledger sorts by that text and the monthly report finds a month by
// its "YYYY-MM" prefix, so a date kept in any other form would fall out of both.

#include <optional>
#include <string>
#include <string_view>

namespace app::dates {

// The refusal the forms show (titled "Invalid input"), naming the forms parse_date takes.
inline constexpr const char* INVALID_DATE_MESSAGE =
    "Enter a real calendar date as YYYY-MM-DD, DD/MM/YYYY, DD-MM-YYYY or DD.MM.YYYY "
    "(for example 2026-12-18 or 18/12/2026).";

// True when the day exists in the Gregorian calendar (month 1..12, day within the month,
// 29 February only in leap years).
bool is_real_date(int year, int month, int day);

// `text` (surrounding white space ignored) as "YYYY-MM-DD" when it is a real date written as
// YYYY-MM-DD, DD/MM/YYYY, DD-MM-YYYY or DD.MM.YYYY: a four-digit year from 0001, a one- or
// two-digit month and day, digits of any script the number readers take (২০২৬-১২-১৮). nullopt
// for anything else: another separator or order, mixed separators, a two-digit year, an
// impossible day (2026-02-30, 29.02.2025).
std::optional<std::string> parse_date(std::string_view text);

}  // namespace app::dates
