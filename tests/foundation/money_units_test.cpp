// Money text, amounts in words and units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "app/utils/currency.h"
#include "app/utils/money_bounds.h"
#include "app/utils/number_words.h"
#include "app/utils/rounding.h"
#include "app/utils/units.h"

namespace {

using app::currency::format_bdt;
using app::number_words::amount_in_words;

// Expected figures produced independently with python3: f"{x:,.2f}" for each x, except that
// an amount rounding to zero has no minus sign.
TEST(FormatBdt, MatchesPythonFormatting) {
  const struct {
    double amount;
    const char* figure;
  } cases[] = {
      {0, "0.00"},
      {-1234.5, "-1,234.50"},
      {10000000, "10,000,000.00"},
      {0.875, "0.88"},
      {0.005, "0.01"},
      {2.675, "2.67"},
      {0.125, "0.12"},
      {0.375, "0.38"},
      {999.995, "1,000.00"},
      {1234567.891, "1,234,567.89"},
      // Money never shows a negative zero: an amount that rounds to 0.00 has no sign.
      {-0.004, "0.00"},
      {-0.0, "0.00"},
      {1500.10 + 2200.20 - 3700.30, "0.00"},
      {-0.006, "-0.01"},
      {0.995, "0.99"},
      {2.999, "3.00"},
      {1e14, "100,000,000,000,000.00"},
      {1500.0 + 499.995, "1,999.99"},
      {0.1 + 0.2, "0.30"},
      {123.456, "123.46"},
      {999999999.99, "999,999,999.99"},
      {999999999999999.875, "999,999,999,999,999.88"},
      {-999999999999999.875, "-999,999,999,999,999.88"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_bdt(c.amount), std::string("\u09F3") + c.figure) << c.amount;
  }
}

// A total built from pulled records can be infinite, NaN or too long to print: it is refused
// with an error a screen or a print can report, never written as "inf" or a 300-digit figure.
TEST(FormatBdt, RefusesFiguresThatCannotBeShown) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {std::nan(""), -std::nan(""), inf, -inf, 1e15, -1e15, 1e20, 1e308}) {
    EXPECT_THROW(format_bdt(bad), app::currency::AmountNotShowable) << bad;
    EXPECT_THROW(app::currency::group_thousands_2dp(bad), app::currency::AmountNotShowable) << bad;
    EXPECT_EQ(app::currency::format_bdt_on_screen(bad), app::currency::NOT_SHOWABLE_TEXT) << bad;
  }
  try {
    format_bdt(1e20);
  } catch (const app::currency::AmountNotShowable& e) {
    EXPECT_STREQ(e.what(), "An amount cannot be shown or printed: 1e+20 has more than 15 whole digits.");
  }
  try {
    format_bdt(-std::numeric_limits<double>::infinity());
  } catch (const app::currency::AmountNotShowable& e) {
    EXPECT_STREQ(e.what(), "An amount cannot be shown or printed: a total is not a finite number.");
  }
  EXPECT_EQ(app::currency::format_bdt_on_screen(1234.5), "\u09F31,234.50");
}

// The one bound of every amount typed or stored, and the rounding to 0.00 that the stores apply.
TEST(MoneyBounds, FormAmountProblems) {
  using app::money::form_amount_problem;
  const std::string too_large = "The amount must not be more than \u09F3999,999,999.99.";
  const std::string too_small = "The amount must be at least \u09F30.01.";
  const struct {
    double amount;
    std::string problem;  // "" = taken
  } cases[] = {
      {999999999.99, ""},   {1000000000.00, too_large}, {999999999.995, too_large},
      {-1000000000.0, too_large}, {1e20, too_large},    {1e308, too_large},
      {std::nan(""), too_large},  {0.004, too_small},   {1e-300, too_small},
      {0.005, ""},          {0.01, ""},                 {1234.5, ""},
      {0.0, ""},            {-0.0, ""},
      {999999999.994, ""},  // judged as taken: ৳999,999,999.99
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_amount_problem(c.amount, "The amount").value_or(""), c.problem) << c.amount;
  }
  // Where a form takes zero and tiny amounts (a service's price), only the bound applies.
  EXPECT_FALSE(form_amount_problem(0.004, "The amount", true));
  EXPECT_TRUE(form_amount_problem(1e10, "The amount", true));
}

TEST(AmountInWords, Table) {
  const struct {
    double amount;
    const char* words;
  } cases[] = {
      {0, "Taka Zero"},
      {0.5, "Taka Zero and 50 Poisha"},
      {0.01, "Taka Zero and 01 Poisha"},
      {5.05, "Taka Five and 05 Poisha"},
      {12.34, "Taka Twelve and 34 Poisha"},
      {19.99, "Taka Nineteen and 99 Poisha"},
      {1.005, "Taka One"},
      {2.999, "Taka Three"},
      {0.995, "Taka One"},
      {10.125, "Taka Ten and 12 Poisha"},
      {10.375, "Taka Ten and 38 Poisha"},
      {20, "Taka Twenty"},
      {110, "Taka One Hundred Ten"},
      {1005, "Taka One Thousand Five"},
      {1100, "Taka One Thousand One Hundred"},
      {101000, "Taka One Lakh One Thousand"},
      {1234.5, "Taka One Thousand Two Hundred Thirty Four and 50 Poisha"},
      {234567891, "Taka Twenty Three Crore Forty Five Lakh Sixty Seven Thousand Eight Hundred Ninety One"},
      {10000000, "Taka One Crore"},
      {1000000000, "Taka One Hundred Crore"},
      {1e14, "Taka One Crore Crore"},
      {-0.0, "Taka Zero"},
      {-5.5, "Minus Taka Five and 50 Poisha"},
  };
  for (const auto& c : cases) EXPECT_EQ(amount_in_words(c.amount), c.words) << c.amount;
}

TEST(AmountInWords, RefusesWhatCannotBeWritten) {
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e19, -1e19}) {
    EXPECT_THROW(amount_in_words(bad), app::number_words::AmountOutOfRange) << bad;
  }
  EXPECT_NO_THROW(amount_in_words(9.2e18));
}

TEST(Rounding, HalfEvenOnTheExactValue) {
  EXPECT_EQ(app::rounding::round_half_even(12.5), 12);
  EXPECT_EQ(app::rounding::round_half_even(37.5), 38);
  EXPECT_EQ(app::rounding::round_half_even(-0.5), -0.0);
  EXPECT_EQ(app::rounding::round2(0.1 + 0.2), 0.3);
  EXPECT_EQ(app::rounding::round2(2.675), 2.67);
  EXPECT_EQ(app::rounding::round2(1500.0 + 499.995), 1999.99);  // sum lies below the half
  EXPECT_EQ(app::rounding::round2(0.125), 0.12);
}

// What a form or store keeps is the figure it shows: the value of format_bdt's own text, read
// back. 1.115 and 2.675 lie just below their halves, 0.005 and 0.015625 (exactly a half,
// ties to even: 0.02) at or above.
TEST(WholePaisa, IsTheShownFigureReadBack) {
  using app::money::whole_paisa;
  const auto shown = [](double x) {
    std::string figure = app::currency::group_thousands_2dp(x);
    std::erase(figure, ',');
    return std::strtod(figure.c_str(), nullptr);
  };
  for (int k = -20000; k <= 200000; ++k) {
    const double x = k / 1000.0;
    ASSERT_EQ(whole_paisa(x), shown(x)) << x;
  }
  for (const double x : {0.005, 1.115, 2.675, 0.015625, 0.125, 999999999.994, 123456.785, 1e-300}) {
    EXPECT_EQ(whole_paisa(x), shown(x)) << x;
  }
  EXPECT_EQ(whole_paisa(1.115), 1.11);
  EXPECT_EQ(whole_paisa(0.005), 0.01);
  EXPECT_EQ(whole_paisa(0.015625), 0.02);
  EXPECT_FALSE(std::signbit(whole_paisa(-0.004)));  // never a "-0.0" in a field or a row
  EXPECT_TRUE(std::isnan(whole_paisa(std::nan(""))));
}

TEST(Units, WithUnit) {
  using app::units::with_unit;
  const struct {
    std::optional<std::string_view> value;
    const char* unit;
    std::optional<std::string> expected;
  } cases[] = {
      {" 10 ", "CTN", "10 CTN"},           {"12.5", "KG", "12.5 KG"},
      {"10 CTN", "CTN", "10 CTN"},         {"10 ctn", "CTN", "10 ctn"},
      {"10CTN", "CTN", "10CTN"},           {"5 PKG", "KG", "5 PKG"},
      {"12 Kgs", "KG", "12 Kgs KG"},       {"10 CTNS", "CTN", "10 CTNS CTN"},
      {std::nullopt, "CTN", std::nullopt}, {"", "CTN", std::nullopt},
      {"  \u3000 ", "CTN", std::nullopt},  {"\u00a010\u2003", "CTN", "10 CTN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_unit(c.value, c.unit), c.expected) << (c.value ? *c.value : "<null>");
  }
}

TEST(Units, StripUnitSuffix) {
  using app::units::strip_unit_suffix;
  const struct {
    std::optional<std::string_view> value;
    const char* unit;
    const char* expected;
  } cases[] = {
      {"10 CTN", "CTN", "10"},
      {" 10 ctn ", "CTN", "10"},
      {"10CTN", "CTN", "10"},
      {"1,250.5kg", "KG", "1,250.5"},
      {"\u09e7\u09e6 CTN", "CTN", "\u09e7\u09e6"},  // Bengali digits
      {"about 10 CTN", "CTN", "about 10 CTN"},
      {"10 CTN CTN", "CTN", "10 CTN CTN"},
      {"-5 KG", "KG", "-5 KG"},
      {"10", "CTN", "10"},
      {"  ", "CTN", "  "},
      {std::nullopt, "CTN", ""},
      {"", "CTN", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_unit_suffix(c.value, c.unit), c.expected) << (c.value ? *c.value : "<null>");
  }
}

}  // namespace
