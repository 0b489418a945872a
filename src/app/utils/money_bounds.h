#pragma once
// The range of money the program takes in, and the range of figures it shows and prints.
//
// MAX_AMOUNT bounds every single amount that a form reads or a store writes: a bill item, a
// bill's total, a payment, "Paid Now", an expense and a service's default price. It is
// ৳999,999,999.99, just under a hundred crore taka: far above any one bill or payment of a
// clearing office, and low enough that
//  - its figure ("৳999,999,999.99") and its words (up to "Ninety Nine Crore ...") fit the
//    printed bill's columns and lines;
//  - a million such amounts still add up below MAX_SHOWN, so every total the screens, the
//    report and the bills build from amounts entered here stays finite and exact to the taka
//    (a double holds every whole number below 2^53, about 9e15), and exact to the poisha for
//    the ninety thousand bills a busy office might keep (2^53 poisha, about 9e13 taka).
// Records pulled from the web service are kept as sent, so a stored total can still lie
// beyond MAX_SHOWN or even be infinite: currency::format_bdt refuses such a figure.

#include <optional>
#include <string>
#include <string_view>

namespace app::money {

inline constexpr double MAX_AMOUNT = 999'999'999.99;

// Every figure shown or printed has at most 15 whole digits: |amount| < MAX_SHOWN.
inline constexpr double MAX_SHOWN = 1e15;

// |amount| <= MAX_AMOUNT; false for NaN and infinities.
bool within_amount_bound(double amount);

// An amount as the program takes it in: to whole paisa, ties to even on the exact value the
// double holds, as currency::format_bdt shows it (rounding::round2), so what is stored is what
// is shown. A typed "1.115" reads as 1.11499999999999999112 and is taken as 1.11, which is
// also what its figure showed before; 0.005 (just above the half) is taken as 0.01. Zero
// comes back as +0.0; non-finite values pass through.
double whole_paisa(double amount);

// The amount rounds to 0.00 (to two places, ties to even, as the stores round): 0.004 and
// 1e-300 do, 0.005 (stored just above the half) does not.
bool rounds_to_zero(double amount);

// Finite and below MAX_SHOWN in magnitude: the figure can be shown and printed.
bool showable(double amount);

// `what` + " must not be more than ৳999,999,999.99." ("The amount", "Paid Now", ...).
std::string too_large_message(std::string_view what);

// `what` + " must be at least ৳0.01.".
std::string too_small_message(std::string_view what);

// Why a form cannot take `amount`, a number the user typed, or nullopt when it can: judged on
// whole_paisa(amount), the value the form then stores: more than MAX_AMOUNT either side of
// zero, or, unless `tiny_allowed`, an amount above zero that rounds to 0.00 (it would be
// stored as a ৳0.00 row). The message starts with `what`. Forms test the
// sign themselves, before this.
std::optional<std::string> form_amount_problem(double amount, std::string_view what,
                                               bool tiny_allowed = false);

}  // namespace app::money
