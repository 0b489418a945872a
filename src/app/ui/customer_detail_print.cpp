// Printing a bill from the customer file and opening its attachments.

#include "app/db/repositories/invoices.h"
#include "app/printing/invoice.h"
#include "app/printing/settings.h"
#include "app/ui/attachments_dialog.h"
#include "app/ui/customer_detail_screen.h"
#include "app/ui/invoice_print_args.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/dialogs.h"

namespace app::ui {

namespace {

void select_a_row(const tk::Widget& parent) {
  tk::show_info(parent, "Select a row", "Select an invoice row from the ledger.");
}

}  // namespace

void CustomerDetailScreen::_print_selected_invoice() {
  const auto invoice_id = _selected_invoice_id();
  if (!invoice_id) return select_a_row(frame());
  _print_invoice(*invoice_id);
}

void CustomerDetailScreen::_print_invoice(const std::string& invoice_id) {
  if (!printing::get_configured_printer()) {
    tk::show_warning(frame(), "No printer", "Choose a printer in Printer Settings.");
    return;
  }
  const auto bill = invoices_repo::get_by_id(invoice_id);
  const auto customer = _customer();
  if (!bill || !customer) return;
  const printing::InvoiceArgs args = invoice_print_args(*bill, *customer);
  // The print button stays off while the bill prints; "Save & Print" keeps its own button off.
  printing::PrintResult result;
  if (!tk::run_busy(print_button, [&] { result = printing::print_invoice(args); })) {
    return;  // a print of this screen was already running
  }
  if (!result.ok) {
    tk::show_error(frame(), "Print failed", result.error.value_or(""));
  } else if (result.saved_path) {
    tk::show_info(frame(), "Print", "PDF saved:\n" + *result.saved_path);
  } else {
    tk::show_info(frame(), "Print", "Invoice sent to the printer.");
  }
}

void CustomerDetailScreen::_manage_attachments() {
  const auto invoice_id = _selected_invoice_id();
  if (!invoice_id) return select_a_row(frame());
  AttachmentsDialog::open(frame(), *invoice_id);
}

}  // namespace app::ui
