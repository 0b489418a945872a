#include "app/printing/receipt.h"

#include "app/printing/constants.h"
#include "app/printing/receipt_lines.h"
#include "app/utils/text.h"
#include "app/utils/units.h"

namespace app::printing {

namespace {

constexpr std::size_t ITEM_TEXT_WIDTH = 28;

bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::string compose_receipt(const InvoiceArgs& args, const PrinterProfile& profile) {
  const std::string separator(RECEIPT_WIDTH, '-');
  EscPosWriter p(profile);

  p.set(true, true, Align::Center);
  p.textln(*args.shop_name);
  p.set(false, true, Align::Center);
  p.textln("INVOICE");
  p.set(std::nullopt, false, Align::Left);
  p.textln(separator);

  p.textln("Invoice No: " + *args.invoice_no);
  p.textln("Date: " + *args.date);
  p.textln("Customer: " + *args.customer_name);
  if (given(*args.customer_company)) p.textln(**args.customer_company);
  if (given(*args.customer_mobile)) p.textln("Mobile: " + **args.customer_mobile);
  p.textln(separator);

  if (given(*args.awb)) {
    const std::string value =
        given(args.awb_date) ? **args.awb + " (" + *args.awb_date + ")" : **args.awb;
    p.text(_line("Shipment/AWB", value));
  }
  // A count or weight of blanks only has no text to print, so its line is left out.
  if (given(*args.total_package)) {
    if (const auto v = units::with_unit(*args.total_package, units::CTN)) {
      p.text(_line("Total Package", *v));
    }
  }
  if (given(*args.gross_weight)) {
    if (const auto v = units::with_unit(*args.gross_weight, units::KG)) {
      p.text(_line("Gross Weight", *v));
    }
  }
  p.textln(separator);

  for (const LineItem& item : *args.items) {
    p.text(_line(text::slice(item.particular, 0, ITEM_TEXT_WIDTH), _format_bdt_ascii(item.amount)));
  }
  p.textln(separator);

  p.bold(true);
  p.text(_line("Total", _format_bdt_ascii(*args.amount)));
  p.bold(false);
  p.text(_line("Paid", _format_bdt_ascii(*args.paid_amount)));
  if (*args.due_amount > 0) {
    p.bold(true);
    p.text(_line("Due", _format_bdt_ascii(*args.due_amount)));
    p.bold(false);
  }
  p.textln(separator);

  p.align(Align::Center);
  p.textln("Thank you.");
  p.textln(FOOTER_BRAND);
  p.text("\n\n\n");
  p.cut();
  return p.bytes();
}

}  // namespace app::printing
