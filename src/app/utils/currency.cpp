#include "app/utils/currency.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace app::currency {

std::string group_thousands_2dp(double amount) {
  if (std::isnan(amount)) return "nan";  // printf would keep a NaN's sign ("-nan")
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.2f", amount);
  std::string_view text(buf);
  std::string sign;
  if (!text.empty() && text.front() == '-') {
    text.remove_prefix(1);
    // A negative amount that rounds to zero is shown as zero: money never reads "-0.00".
    if (text.find_first_not_of("0.") != std::string_view::npos) sign = "-";
  }
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return sign + std::string(text);  // inf / nan
  const std::string_view whole = text.substr(0, dot);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(whole[i]);
  }
  return sign + grouped + std::string(text.substr(dot));
}

std::string format_bdt(double amount) { return "\u09F3" + group_thousands_2dp(amount); }

}  // namespace app::currency
