// Printing a bill from the customer file and opening its attachments.

#include "app/db/repositories/invoices.h"
#include "app/printing/invoice.h"
#include "app/printing/settings.h"
#include "app/ui/attachments_dialog.h"
#include "app/ui/customer_detail_screen.h"
#include "app/ui/invoice_print_args.h"
#include "app/ui/print_job.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/dialogs.h"

namespace app::ui {

namespace {

void select_a_row(const tk::Widget& parent) {
  tk::show_info(parent, "Select a row", "Select an invoice row from the ledger.");
}

// The outcome of a bill's print, over `parent`.
void show_bill_print_outcome(const printing::PrintResult& result, const tk::Widget& parent) {
  // A failure is tested first. On success a saved path means the result is a PDF file, and its
  // place is shown; without one the bill went to the printer.
  if (!result.ok) {
    tk::show_error(parent, "Print failed", result.error.value_or(""));
  } else if (result.saved_path) {
    tk::show_info(parent, "Print", "PDF saved:\n" + *result.saved_path);
  } else {
    tk::show_info(parent, "Print", "Invoice sent to the printer.");
  }
}

}  // namespace

void CustomerDetailScreen::_print_selected_invoice() {
  // The id is empty when a payment row is selected too, so the user is asked for an invoice row in
  // that case as well.
  const auto invoice_id = _selected_invoice_id();
  if (!invoice_id) return select_a_row(frame());
  _print_invoice(*invoice_id);
}

void CustomerDetailScreen::_print_invoice(const std::string& invoice_id) { _print_invoice(invoice_id, print_button); }

// `button` is the one that shows the print as busy, so the ledger's button and "Save & Print" are
// guarded separately. After "Save & Print" the bill is already stored, and stopping here for want
// of a printer loses only the printout.
void CustomerDetailScreen::_print_invoice(const std::string& invoice_id, const tk::Widget& button) {
  if (tk::is_busy(button)) return;  // a print of this button is still running
  const std::optional<std::string> printer = printing::get_configured_printer();
  if (!printer) {
    tk::show_warning(frame(), "No printer", "Choose a printer in Printer Settings.");
    return;
  }
  const auto bill = invoices_repo::get_by_id(invoice_id);
  const auto customer = _customer();
  if (!bill || !customer) return;
  // Everything is read here; the worker only draws and sends.
  printing::InvoiceArgs args = invoice_print_args(*bill, *customer);
  args.printer_name = printer;
  args.open_after = false;
  // The arguments are moved into the job, so the worker holds its own data and reads neither this
  // screen nor the store. The result then goes to show_bill_print_outcome.
  start_print(button, frame(), [args = std::move(args)] { return printing::print_invoice(args); },
              show_bill_print_outcome);
}

void CustomerDetailScreen::_manage_attachments() {
  const auto invoice_id = _selected_invoice_id();
  if (!invoice_id) return select_a_row(frame());
  AttachmentsDialog::open(frame(), *invoice_id);
}

}  // namespace app::ui
