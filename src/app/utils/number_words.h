#pragma once
// Amounts in English words in the South-Asian system (Hundred, Thousand, Lakh, Crore), as
// written on Bangladeshi bills.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace app::number_words {

class AmountOutOfRange : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// "Taka One Thousand Two Hundred Thirty Four and 50 Poisha". Poisha are the rounded
// (ties to even) hundredths as two or more digits; 100 poisha carry into the taka.
// A negative amount gives "Minus " followed by the words of its magnitude.
// Throws AmountOutOfRange for NaN, infinities and amounts whose whole part does not fit a
// signed 64-bit integer.
std::string amount_in_words(double amount);

std::string _integer_to_words(std::uint64_t n);
std::string _up_to_999(int n);
std::string _two_digits(int n);

}  // namespace app::number_words
