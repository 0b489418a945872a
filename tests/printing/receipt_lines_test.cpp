/*
 * Fixes the text of receipt lines: how an amount is written in ASCII, and how a left and a right
 * text share a line of 42 characters.
 */
#include "app/printing/receipt_lines.h"

#include <gtest/gtest.h>

#include "app/utils/text.h"

namespace {

using app::printing::_format_bdt_ascii;
using app::printing::_line;

TEST(FormatBdtAscii, TkPrefixAndFormatBdtDigits) {
  // 0.125 is an exact tie and goes to the even 0.12; -0.004 rounds to zero and loses its minus.
  const std::pair<double, const char*> cases[] = {
      {1234.5, "Tk 1,234.50"},         {-5, "Tk -5.00"},   {0, "Tk 0.00"},
      {1234567.891, "Tk 1,234,567.89"}, {0.125, "Tk 0.12"}, {-0.004, "Tk 0.00"},
      {1000000, "Tk 1,000,000.00"},
  };
  for (const auto& [amount, want] : cases) EXPECT_EQ(_format_bdt_ascii(amount), want) << amount;
}

TEST(ReceiptLine, RightTextEndsAtTheWidthWithAtLeastOneBlank) {
  // 5 + 26 + 11 = 42.
  EXPECT_EQ(_line("Total", "Tk 1,234.50"), "Total" + std::string(26, ' ') + "Tk 1,234.50\n");
  EXPECT_EQ(_line("", ""), std::string(42, ' ') + "\n");
  // 30 + 12 fill the width, so the one blank makes 43.
  EXPECT_EQ(_line(std::string(30, 'a'), std::string(12, 'b')),
            std::string(30, 'a') + " " + std::string(12, 'b') + "\n");
  EXPECT_EQ(_line(std::string(45, 'a'), ""), std::string(45, 'a') + " \n");
  EXPECT_EQ(_line("ab", "c", 5), "ab  c\n");
  // Code points, not bytes: three Bengali letters are three characters.
  const std::string bengali = "\xe0\xa6\x95\xe0\xa6\x96\xe0\xa6\x97";
  const std::string line = _line(bengali, "Tk 5.00");
  // 3 + 32 + 7 = 42, plus the newline.
  EXPECT_EQ(app::text::length(line), 43u);
  EXPECT_EQ(line, bengali + std::string(32, ' ') + "Tk 5.00\n");
}

}  // namespace
