#pragma once
// Printing a bill: the one road by which a bill leaves the application, either as an ESC/POS
// receipt to a thermal printer or, for a virtual document printer, as an A4 PDF.

#include <optional>
#include <string>
#include <vector>

#include "app/custom_layout.h"
#include "app/db/repositories/invoice_items.h"
#include "app/printing/rows.h"
#include "app/utils/required.h"

namespace app::printing {

using invoice_items_repo::LineItem;

// One payment of the bill, as the customer file passes the bill's payment rows (newest first).
// A payment without an amount cannot be printed: the bill fails with a message.
struct PaymentEntry {
  std::string date;
  std::optional<double> amount;
  std::optional<std::string> method;
  std::optional<std::string> note;
};

// Everything a bill print needs. Required members must be named by the caller (designated
// initializers in this order); a text counts as given when present and not empty.
struct InvoiceArgs {
  Required<std::string> shop_name;
  Required<std::string> invoice_no;
  Required<std::string> date;
  Required<std::string> customer_name;
  Required<std::optional<std::string>> customer_company;
  Required<std::optional<std::string>> customer_address;
  Required<std::optional<std::string>> customer_mobile;
  Required<std::optional<std::string>> awb;
  std::optional<std::string> awb_date;
  Required<std::vector<LineItem>> items;
  Required<std::optional<std::string>> total_package;
  Required<std::optional<std::string>> gross_weight;
  Required<std::optional<std::string>> shipment_mode;
  Required<double> amount;
  Required<double> paid_amount;
  Required<double> due_amount;
  Required<std::optional<std::string>> note;
  std::optional<std::vector<PaymentEntry>> payments;
  // Printer to use instead of the saved one (empty = the saved one).
  std::optional<std::string> printer_name;
  std::optional<std::string> company_address;
  std::optional<std::string> company_phone;
  std::optional<std::string> company_email;
  std::optional<std::string> company_website;
  std::optional<std::string> bank_details;
  std::optional<std::string> logo_path;
  std::optional<std::string> signature_path;
  std::optional<std::string> signatory_name;
  std::optional<std::string> signatory_designation;
  // "#" and six hexadecimal digits; anything unreadable is black.
  std::optional<std::string> theme_color;
  // Exactly "footer" moves the company's contact lines to the foot of the bill.
  std::string contact_placement = "header";
  // Applied only when it is a non-empty object whose "enabled" is true.
  std::optional<custom_layout::CustomLayoutConfig> custom_layout;
  // Open a saved PDF with the associated program; false when the caller opens it itself
  // (a print drawn on a worker opens it on the window's thread).
  bool open_after = true;
};

// Decides the printer (printer_name, else the saved one), then:
//  - printing not available: ok false, "Printing support is not installed: ..." (first of all);
//  - no printer: ok false, "No printer selected. Choose one in Printer Settings.";
//  - a virtual document printer: the bill as a PDF named bill_file_stem(invoice_no) + ".pdf"
//    (the renderer's result);
//  - otherwise the receipt, composed whole and sent as one raw job: ok true, or ok false with
//    "Print failed: " and the reason; nothing is printed on a failure.
// Every printed text is bounded first (field_bounds.h); the PDF's name comes from the whole
// bill number. Reads no setting when printer_name is given, so it may run on a worker.
// Never throws: any failure becomes a failed result with its message.
PrintResult print_invoice(const InvoiceArgs& args);

// "Printing support is not installed: " and the component that could not be loaded.
std::string printing_not_installed_message();

}  // namespace app::printing
