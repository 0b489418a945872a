#pragma once
// Money as shown on screens and printed pages.

#include <stdexcept>
#include <string>

namespace app::currency {

// A figure that cannot be shown or printed: not a finite number, or beyond money::MAX_SHOWN
// (a total built from records pulled from the web service). The message is for the user.
class AmountNotShowable : public std::range_error {
 public:
  using std::range_error::range_error;
};

// "৳" followed by the amount with two decimals (correctly rounded, ties to even on the exact
// binary value) and "," between groups of three digits: 1234567.891 -> "৳1,234,567.89",
// -5 -> "৳-5.00". An amount that rounds to zero has no sign (-0.004 and -0.0 give "৳0.00").
// Locale-independent. Throws AmountNotShowable unless money::showable(amount): never "৳inf".
std::string format_bdt(double amount);

// The same figure without the taka sign ("1,234.50"); shared with other money forms. Throws
// AmountNotShowable as format_bdt does.
std::string group_thousands_2dp(double amount);

// What a screen shows in place of a figure that format_bdt refuses.
inline constexpr const char* NOT_SHOWABLE_TEXT = "Error: too large";

// format_bdt, or NOT_SHOWABLE_TEXT for a figure it refuses: for screens, which go on showing
// the rest of their figures.
std::string format_bdt_on_screen(double amount);

}  // namespace app::currency
