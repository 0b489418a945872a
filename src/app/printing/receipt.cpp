#include "app/printing/receipt.h"

#include "app/printing/constants.h"
#include "app/printing/receipt_lines.h"
#include "app/utils/text.h"
#include "app/utils/units.h"

namespace app::printing {

namespace {

constexpr std::size_t ITEM_TEXT_WIDTH = 28;

// A text that prints something: one that prints nothing (text::prints_nothing) is left out as
// an empty one is.
bool given(const std::optional<std::string>& text) { return text && !text::prints_nothing(*text); }

void to_paper(std::string& text) { text = receipt_text(text); }
void to_paper(std::optional<std::string>& text) {
  if (text) to_paper(*text);
}

// The receipt's texts as they print (receipt_text), so that whether a text is given,
// where an item is cut and how a line is padded all count printed characters: a bill whose
// texts hold control characters prints exactly as the same bill without them.
InvoiceArgs printed_texts(InvoiceArgs args) {
  for (std::string* t : {&args.shop_name.get(), &args.invoice_no.get(), &args.date.get(),
                         &args.customer_name.get()}) {
    to_paper(*t);
  }
  for (std::optional<std::string>* t :
       {&args.customer_company.get(), &args.customer_mobile.get(), &args.awb.get(),
        &args.awb_date, &args.total_package.get(), &args.gross_weight.get()}) {
    to_paper(*t);
  }
  for (LineItem& item : args.items.get()) to_paper(item.particular);
  return args;
}

// A label-and-value line; the writer ends it with its own line feed.
void columns(EscPosWriter& p, std::string_view left, std::string_view right) {
  std::string line = _line(left, right);
  line.pop_back();
  p.textln(line);
}

}  // namespace

std::string compose_receipt(const InvoiceArgs& bill, const PrinterProfile& profile) {
  const InvoiceArgs args = printed_texts(bill);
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
    columns(p, "Shipment/AWB", value);
  }
  if (given(*args.total_package)) {
    if (const auto v = units::with_unit(*args.total_package, units::CTN)) {
      columns(p, "Total Package", *v);
    }
  }
  if (given(*args.gross_weight)) {
    if (const auto v = units::with_unit(*args.gross_weight, units::KG)) {
      columns(p, "Gross Weight", *v);
    }
  }
  p.textln(separator);

  for (const LineItem& item : *args.items) {
    columns(p, text::slice(item.particular, 0, ITEM_TEXT_WIDTH), _format_bdt_ascii(item.amount));
  }
  p.textln(separator);

  p.bold(true);
  columns(p, "Total", _format_bdt_ascii(*args.amount));
  p.bold(false);
  columns(p, "Paid", _format_bdt_ascii(*args.paid_amount));
  if (*args.due_amount > 0) {
    p.bold(true);
    columns(p, "Due", _format_bdt_ascii(*args.due_amount));
    p.bold(false);
  }
  p.textln(separator);

  p.align(Align::Center);
  p.textln("Thank you.");
  p.textln(FOOTER_BRAND);
  for (int i = 0; i < 3; ++i) p.textln("");
  p.cut();
  return p.bytes();
}

}  // namespace app::printing
