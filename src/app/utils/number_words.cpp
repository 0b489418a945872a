/*
 * Spells out an amount by splitting it into whole taka and rounded poisha. The taka are cut into
 * crore, lakh, thousand and a rest below 1000, and each non-zero group is worded by the helpers
 * for smaller numbers. Poisha stay as digits.
 */
#include "app/utils/number_words.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/utils/rounding.h"

namespace app::number_words {

namespace {

// The empty entry for 0 is what _two_digits(0) returns; the word "Zero" comes from
// _integer_to_words alone.
constexpr const char* kOnes[20] = {"",        "One",     "Two",       "Three",    "Four",
                                   "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                   "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                   "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr const char* kTens[10] = {"",      "",      "Twenty",  "Thirty", "Forty",
                                   "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out.push_back(' ');
    out += part;
  }
  return out;
}

}  // namespace

// Needs n in 0..99, since n indexes the tables unchecked. Below 20 each number has its own word,
// so kTens[0] and kTens[1] are not reached.
std::string _two_digits(int n) {
  if (n < 20) return kOnes[n];
  std::string out = kTens[n / 10];
  if (n % 10 != 0) out += std::string(" ") + kOnes[n % 10];
  return out;
}

std::string _up_to_999(int n) {
  std::vector<std::string> parts;
  const int h = n / 100;
  const int rest = n % 100;
  if (h != 0) parts.push_back(std::string(kOnes[h]) + " Hundred");
  if (rest != 0) parts.push_back(_two_digits(rest));
  return join(parts);
}

// For 123456789 the groups are 12 crore, 34 lakh, 56 thousand and 789. The crore count has no
// upper group, so it is worded by recursion: 10^14 gives "One Crore Crore".
std::string _integer_to_words(std::uint64_t n) {
  if (n == 0) return "Zero";
  const std::uint64_t crore = n / 10000000;
  std::uint64_t r = n % 10000000;
  const int lakh = static_cast<int>(r / 100000);
  r %= 100000;
  const int thousand = static_cast<int>(r / 1000);
  const int hundred = static_cast<int>(r % 1000);
  std::vector<std::string> parts;
  if (crore != 0) parts.push_back(_integer_to_words(crore) + " Crore");
  if (lakh != 0) parts.push_back(_up_to_999(lakh) + " Lakh");
  if (thousand != 0) parts.push_back(_up_to_999(thousand) + " Thousand");
  if (hundred != 0) parts.push_back(_up_to_999(hundred));
  return join(parts);
}

std::string amount_in_words(double amount) {
  // 2^63: the first double whose whole part no longer fits a signed 64-bit integer.
  constexpr double kLimit = 9223372036854775808.0;
  // This must come before the cast below: converting a double that does not fit the integer type
  // is undefined.
  if (!std::isfinite(amount) || amount >= kLimit || amount <= -kLimit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", amount);
    throw AmountOutOfRange(std::string("Amount cannot be written in words: ") + buf);
  }
  if (amount < 0) return "Minus " + amount_in_words(-amount);
  auto taka = static_cast<std::uint64_t>(amount);  // truncation toward zero
  auto poisha = static_cast<int>(rounding::round_half_even((amount - static_cast<double>(taka)) * 100));
  // 1.999 leaves 99.9 hundredths, which round to 100; the carry makes it "Taka Two" with no poisha
  // part.
  if (poisha >= 100) {
    taka += 1;
    poisha = 0;
  }
  std::string text = "Taka " + _integer_to_words(taka);
  if (poisha != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", poisha);
    text += std::string(" and ") + buf + " Poisha";
  }
  return text;
}

}  // namespace app::number_words
