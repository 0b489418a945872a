/*
 * Turns a bill row and a customer row into one complete print request. The bill's id leads to its
 * items and payments, while the company texts, branding and layout are read from the settings at
 * the time of the call. Nothing is kept between calls, so each request reflects the stores as they
 * are then.
 */
#include "app/ui/invoice_print_args.h"

#include "app/custom_layout.h"
#include "app/db/repositories/invoice_items.h"
#include "app/db/repositories/payments.h"
#include "app/printing/settings.h"

namespace app::ui {

// Folds an empty stored text into "absent", so the caller has one case to handle. The shop name is
// read without this helper because its empty text must survive.
std::optional<std::string> profile_text(const char* key) {
  auto value = database::get_config(key);
  if (value && value->empty()) return std::nullopt;
  return value;
}

namespace {

using database::Row;

std::vector<printing::LineItem> print_items(const Row& bill, const std::string& invoice_id) {
  std::vector<printing::LineItem> items;
  for (const Row& row : invoice_items_repo::list_for_invoice(invoice_id)) {
    items.push_back({row.text("particular").value_or(""), row.real("amount").value_or(0.0)});
  }
  // For a bill of 1200 without item rows, the one line carries 1200, so the printed lines still
  // add up to the bill's amount.
  if (items.empty()) {
    std::string service = bill.text("service").value_or("");
    // value_or() above covers only NULL; a service stored as empty text needs this second test.
    if (service.empty()) service = FALLBACK_PARTICULAR;
    items.push_back({std::move(service), bill.real("amount").value_or(0.0)});
  }
  return items;
}

// The payment amount stays optional, so a NULL is passed on as absent, whereas a NULL item amount
// becomes 0. A bill without payments gives an empty list, not an absent one.
std::vector<printing::PaymentEntry> print_payments(const std::string& invoice_id) {
  std::vector<printing::PaymentEntry> payments;
  for (const Row& row : payments_repo::list_for_invoice(invoice_id)) {
    payments.push_back({row.text("date").value_or(""), row.real("amount"), row.text("method"), row.text("note")});
  }
  return payments;
}

}  // namespace

printing::InvoiceArgs invoice_print_args(const Row& bill, const Row& customer) {
  // Both look-ups below use this id. The total, paid and due amounts come from the bill row itself
  // and are not recomputed from the items or payments.
  const std::string invoice_id = bill.text("id").value_or("");
  // Members are initialised in declaration order, which is the order the values are read in.
  return printing::InvoiceArgs{
      .shop_name = database::get_config("shop_name").value_or(DEFAULT_SHOP_NAME),
      .invoice_no = bill.text("invoice_no").value_or(""),
      .date = bill.text("date").value_or(""),
      .customer_name = customer.text("name").value_or(""),
      .customer_company = customer.text("company"),
      .customer_address = customer.text("address"),
      .customer_mobile = customer.text("mobile"),
      .awb = bill.text("awb"),
      .awb_date = bill.text("awb_date"),
      .items = print_items(bill, invoice_id),
      .total_package = bill.text("total_package"),
      .gross_weight = bill.text("gross_weight"),
      .shipment_mode = bill.text("shipment_mode"),
      .amount = bill.real("amount").value_or(0.0),
      .paid_amount = bill.real("paid_amount").value_or(0.0),
      .due_amount = bill.real("due_amount").value_or(0.0),
      .note = bill.text("note"),
      .payments = print_payments(invoice_id),
      .printer_name = std::nullopt,
      .company_address = profile_text("shop_address"),
      .company_phone = profile_text("shop_phone"),
      .company_email = profile_text("shop_email"),
      .company_website = profile_text("shop_website"),
      .bank_details = profile_text("shop_bank_details"),
      .logo_path = printing::get_configured_logo_path(),
      .signature_path = printing::get_configured_signature_path(),
      .signatory_name = profile_text("shop_signatory_name"),
      .signatory_designation = profile_text("shop_signatory_designation"),
      .theme_color = printing::get_configured_theme_color(),
      .contact_placement = printing::get_configured_contact_placement(),
      .custom_layout = custom_layout::get_custom_layout(),
  };
}

}  // namespace app::ui
