#include "app/printing/invoice.h"

#include <exception>
#include <future>
#include <memory>
#include <optional>

#include "app/platform/print_spooler.h"
#include "app/printing/bill_document.h"
#include "app/printing/documents.h"
#include "app/printing/field_bounds.h"
#include "app/printing/printers.h"
#include "app/printing/receipt.h"
#include "app/printing/renderer.h"
#include "app/printing/settings.h"

namespace app::printing {

namespace {

std::string error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

RenderOptions document_options(const BillDocument& doc, bool open_after) {
  RenderOptions options;
  options.open_after = open_after;
  options.page_height_px = PAGE_HEIGHT_PX;
  options.theme_color = doc.theme_color;
  options.background_image_path = doc.background_image_path;
  options.top_padding = doc.top_padding;
  options.bottom_padding = doc.bottom_padding;
  if (doc.generated_by_pos) {
    options.overlay_texts = std::vector<OverlayText>{
        {doc.generated_by_pos->first, doc.generated_by_pos->second, doc.generated_by_text}};
  }
  return options;
}

// The bill drawn as a PDF in memory; any failure is kept in the result, never thrown.
DrawnPdf draw_document(const InvoiceArgs& args) {
  try {
    const BillDocument doc = build_bill_document(args);
    return _draw_pdf(PAGE_WIDTH_PX, doc.rows, document_options(doc, args.open_after));
  } catch (...) {
    return DrawnPdf{{}, PrintResult::failure(error_text(std::current_exception()))};
  }
}

// `args` as bounded_invoice_args gives them.
PrintResult print_receipt(const InvoiceArgs& args, const std::string& printer) {
  try {
    const std::string bytes = compose_receipt(args);
    // Held for the whole job: this runs on a print worker, and a spooler installed meanwhile
    // must not end this one under it.
    const std::shared_ptr<platform::PrintSpooler> spooler = platform::shared_print_spooler();
    // The print server lists the title: `args` hold the printed texts, so no control character
    // of the bill number goes with it.
    spooler->print_raw(printer, bounded_text("Invoice " + *args.invoice_no, MAX_JOB_TITLE), bytes);
    return PrintResult::printed();
  } catch (...) {
    return PrintResult::failure("Print failed: " + error_text(std::current_exception()));
  }
}

}  // namespace

std::string printing_not_installed_message() {
  std::string component;
  try {
    component = platform::shared_print_spooler()->component_name();  // held: a print worker asks too
  } catch (...) {
    component = "the printing library";
  }
  return "Printing support is not installed: " + component + " could not be loaded.";
}

PrintResult print_invoice(const InvoiceArgs& whole) {
  try {
    const InvoiceArgs args = bounded_invoice_args(whole);
    std::optional<std::string> target = args.printer_name;
    if (!target || target->empty()) target = get_configured_printer();
    // The spooler's library loads while a PDF is drawn; its verdict still comes first, and
    // nothing is written or opened without it.
    std::future<bool> available = printing_available_async();
    std::optional<DrawnPdf> drawn;
    if (target && is_virtual_document_printer(*target)) drawn = draw_document(args);
    if (!available.get()) return PrintResult::failure(printing_not_installed_message());
    if (!target) return PrintResult::failure("No printer selected. Choose one in Printer Settings.");
    if (drawn) {
      RenderOptions saving;
      saving.open_after = args.open_after;
      return _save_pdf(bill_file_stem(*whole.invoice_no), *drawn, saving);
    }
    return print_receipt(args, *target);
  } catch (...) {
    return PrintResult::failure(error_text(std::current_exception()));
  }
}

}  // namespace app::printing
