/*
 * Checks and rounds money amounts, and words the messages a form shows when it cannot take one.
 * Rounding goes through rounding::round2, so the form check and the stored value agree.
 */
#include "app/utils/money_bounds.h"

#include <cmath>

#include "app/utils/currency.h"
#include "app/utils/rounding.h"

namespace app::money {

bool within_amount_bound(double amount) { return std::fabs(amount) <= MAX_AMOUNT; }

// Adding +0.0 turns a negative zero positive: -0.001 rounds to -0.0 and comes back as 0.0.
double whole_paisa(double amount) { return rounding::round2(amount) + 0.0; }

bool rounds_to_zero(double amount) { return rounding::round2(amount) == 0.0; }

bool showable(double amount) { return std::isfinite(amount) && std::fabs(amount) < MAX_SHOWN; }

std::string too_large_message(std::string_view what) {
  return std::string(what) + " must not be more than " + currency::format_bdt(MAX_AMOUNT) + ".";
}

std::string too_small_message(std::string_view what) {
  return std::string(what) + " must be at least " + currency::format_bdt(0.01) + ".";
}

std::optional<std::string> form_amount_problem(double amount, std::string_view what,
                                               bool tiny_allowed) {
  // Rounding comes first: 999,999,999.994 passes as ...99.99, while 999,999,999.996 becomes
  // 1,000,000,000.00 and is refused. NaN and infinities also end here.
  if (!within_amount_bound(whole_paisa(amount))) return too_large_message(what);
  if (!tiny_allowed && amount > 0.0 && rounds_to_zero(amount)) return too_small_message(what);
  return std::nullopt;
}

}  // namespace app::money
