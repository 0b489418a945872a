/*
 * Builds receipt text with padding counted in code points, while the buffer is reserved in bytes.
 */
#include "app/printing/receipt_lines.h"

#include <algorithm>

#include "app/utils/currency.h"
#include "app/utils/text.h"

namespace app::printing {

std::string _format_bdt_ascii(double amount) {
  return "Tk " + currency::group_thousands_2dp(amount);
}

std::string _line(std::string_view left, std::string_view right, int width) {
  // Signed arithmetic lets the gap go negative before the clamp: width 10 with lengths 7 and 6
  // gives -3, so one blank is written.
  const long long gap = std::max<long long>(
      1, static_cast<long long>(width) - static_cast<long long>(text::length(left)) -
             static_cast<long long>(text::length(right)));
  std::string out;
  out.reserve(left.size() + static_cast<std::size_t>(gap) + right.size() + 1);
  out.append(left);
  out.append(static_cast<std::size_t>(gap), ' ');
  out.append(right);
  out.push_back('\n');
  return out;
}

}  // namespace app::printing
