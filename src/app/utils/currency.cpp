/*
 * Formats an amount as grouped text with two decimals and refuses figures that cannot be shown.
 * The check comes before any formatting; format_bdt() lets the refusal through, while
 * format_bdt_on_screen() turns it into a fixed text.
 */
#include "app/utils/currency.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "app/utils/money_bounds.h"

namespace app::currency {

std::string group_thousands_2dp(double amount) {
  if (!money::showable(amount)) {
    if (!std::isfinite(amount)) {
      throw AmountNotShowable("An amount cannot be shown or printed: a total is not a finite number.");
    }
    char value[32];
    std::snprintf(value, sizeof value, "%g", amount);
    throw AmountNotShowable(std::string("An amount cannot be shown or printed: ") + value +
                            " has more than 15 whole digits.");
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", amount);
  std::string_view text(buf);
  std::string sign;
  // The sign comes off first so that the grouping below counts digits only.
  if (!text.empty() && text.front() == '-') {
    text.remove_prefix(1);
    // A negative amount that rounds to zero is shown as zero: money never reads "-0.00".
    if (text.find_first_not_of("0.") != std::string_view::npos) sign = "-";
  }
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: "1234567" has 7, so commas fall
    // before index 1 and index 4, giving "1,234,567".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(whole[i]);
  }
  return sign + grouped + std::string(text.substr(dot));
}

std::string format_bdt(double amount) { return "\u09F3" + group_thousands_2dp(amount); }

std::string format_bdt_on_screen(double amount) {
  try {
    return format_bdt(amount);
  } catch (const AmountNotShowable&) {
    return NOT_SHOWABLE_TEXT;
  }
}

}  // namespace app::currency
