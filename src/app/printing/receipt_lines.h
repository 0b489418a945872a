#pragma once
// Text lines of the thermal receipt: ASCII money and two-column lines.

#include <string>
#include <string_view>

#include "app/printing/constants.h"

namespace app::printing {

// "Tk " and the amount as format_bdt writes it without the taka sign: 1234.5 -> "Tk 1,234.50",
// -5 -> "Tk -5.00", -0.004 -> "Tk 0.00". Throws currency::AmountNotShowable as format_bdt does.
std::string _format_bdt_ascii(double amount);

// `left`, at least one blank, `right` ending at column `width`, and "\n". Lengths count code
// points; nothing is cut, so texts too long for the width make a longer line.
std::string _line(std::string_view left, std::string_view right, int width = RECEIPT_WIDTH);

}  // namespace app::printing
