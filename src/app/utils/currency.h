#pragma once
// Money as shown on screens and printed pages.

#include <string>

namespace app::currency {

// "৳" followed by the amount with two decimals (correctly rounded, ties to even on the exact
// binary value) and "," between groups of three digits: 1234567.891 -> "৳1,234,567.89",
// -5 -> "৳-5.00". An amount that rounds to zero has no sign (-0.004 and -0.0 give "৳0.00").
// Locale-independent.
std::string format_bdt(double amount);

// The same figure without the taka sign ("1,234.50"); shared with other money forms.
std::string group_thousands_2dp(double amount);

}  // namespace app::currency
