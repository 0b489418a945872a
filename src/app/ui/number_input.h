#pragma once
// Reading and showing the numbers clerks type into forms, the one place every form uses.

#include <optional>
#include <string>

namespace app::ui {

// Python's float() on the text: surrounding white space, a sign, digits with an optional decimal
// point, an optional exponent, Unicode decimal digits (Bengali ১২৩) — but NaN, infinity and values
// that overflow to infinity are refused like any other non-number. Commas, currency signs,
// underscores and a text that is empty or white space only are not numbers. nullopt = not a number
// (the screen shows its own "... as a number." message). Blank handling ("empty means 0") is the
// screen's. A money amount read here then goes through money::form_amount_problem
// (utils/money_bounds): the one bound of all amounts, and no amount that would be stored as ৳0.00;
// the form then keeps money::whole_paisa of it, the figure it shows, not the double read here.
std::optional<double> parse_float(const std::string& text);

// Python's int() on the text (white space, sign, decimal digits incl. Unicode Nd), nullopt when not
// an integer or outside int64. Used for the report year (range checks are the screen's).
std::optional<long long> parse_int(const std::string& text);

// Today's local date as 'YYYY-MM-DD'.
std::string today_iso();

// A float shown the way Python's str() shows it (1500 -> "1500.0", 0.1 -> "0.1"; "inf", "nan").
std::string float_str(double value);

}  // namespace app::ui
