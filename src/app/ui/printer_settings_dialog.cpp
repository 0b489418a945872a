/*
 * Lets the user pick the invoice printer and try it, in a window that is up before the printers
 * are known. The constructor builds disabled controls, open() ties the object's life to the
 * window, and a worker lists the printers; _show_printers then fills and enables the controls on
 * the GUI thread. The selection lives in printer_var_, which the hint, Save and Test Print read
 * through _selected_printer. A test bill is gathered here and handed to start_print, whose outcome
 * lands in the status line or, with the dialog gone, in a box.
 */
#include "app/ui/printer_settings_dialog.h"

#include <algorithm>
#include <vector>

#include "app/custom_layout.h"
#include "app/db/database.h"
#include "app/printing/invoice.h"
#include "app/printing/printers.h"
#include "app/printing/settings.h"
#include "app/ui/app_services.h"
#include "app/ui/invoice_print_args.h"
#include "app/ui/print_job.h"
#include "app/ui/styles.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/dispatcher.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/placement.h"
#include "app/ui/tk/text_fit.h"

namespace app::ui {

using tk::Widget;

namespace {

// Pixels, shared by the labels' -wraplength and wrap_at_breaks so that both break at the same
// width. The opening width of 380 less 16 px of padding on each side leaves 348, which holds it.
constexpr int kWrap = 320;
// _fit_window measures with this same text, so the room reserved matches the hint shown later.
constexpr const char* kPdfHint =
    "This isn't a thermal printer — the invoice will be saved as a PDF named after the invoice number "
    "instead of printing directly.";

// The fixed test bill, with the settings as they are now.
printing::InvoiceArgs test_bill(const std::string& printer) {
  // Designated initializers must follow the order in which InvoiceArgs declares its fields. The
  // figures agree with each other: one item of 100, amount 100, paid 100, so 0 is due.
  return printing::InvoiceArgs{
      .shop_name = database::get_config("shop_name").value_or(DEFAULT_SHOP_NAME),
      .invoice_no = "TEST-0001",
      .date = "2026-01-01",
      .customer_name = "Test Customer",
      .customer_company = std::nullopt,
      .customer_address = std::nullopt,
      .customer_mobile = std::nullopt,
      .awb = std::optional<std::string>("TEST-AWB"),
      .awb_date = std::nullopt,
      .items = std::vector<printing::LineItem>{{"Test Service", 100}},
      .total_package = std::optional<std::string>("1"),
      .gross_weight = std::optional<std::string>("1.00"),
      .shipment_mode = std::nullopt,
      .amount = 100.0,
      .paid_amount = 100.0,
      .due_amount = 0.0,
      .note = std::nullopt,
      .payments = std::nullopt,
      .printer_name = printer,
      .company_address = profile_text("shop_address"),
      .company_phone = profile_text("shop_phone"),
      .company_email = std::nullopt,
      .company_website = std::nullopt,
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

// The test print's outcome in the dialog's status line; in a box over `parent` when the
// dialog was closed meanwhile.
void show_test_print_outcome(const printing::PrintResult& result, const Widget& status, const Widget& parent) {
  std::string text;
  if (result.ok && result.saved_path) {
    text = "PDF saved: " + *result.saved_path;
  } else if (result.ok) {
    text = "Test print sent.";
  } else {
    text = result.error.value_or("");
  }
  // Asked only now, because the label can go while the print runs. `parent` is then whatever
  // hand_back found: the dialog if it still exists, else the main window.
  if (!status.exists()) {
    if (result.ok) {
      tk::show_info(parent, "Test Print", text);
    } else {
      tk::show_error(parent, "Test Print", text);
    }
    return;
  }
  // A saved path wraps between its folders, never inside the file's name.
  status.configure("-text", tk::wrap_at_breaks(text, status.cget("-font"), kWrap));
}

Widget muted_label(const Widget& parent, const std::string& text) {
  return Widget::create("ttk::label", parent, "-text", tk::clip_text(text), "-style", "Muted.TLabel", "-font",
                        styles::font(10), "-wraplength", kWrap, "-justify",
                        "left");
}

}  // namespace

void PrinterSettingsDialog::open(const Widget& parent) {
  // The lookup needs a weak pointer to the dialog, which exists only once make_shared has
  // returned, so it is started here and not in the constructor.
  auto dialog = std::make_shared<PrinterSettingsDialog>(parent);
  tk::keep_until_destroyed(dialog->window(), dialog);
  dialog->_look_for_printers(dialog);
}

PrinterSettingsDialog::PrinterSettingsDialog(const Widget& parent) {
  top_ = Widget::create("toplevel", parent);
  tk::call("wm", "title", top_.path(), "Printer Settings");
  const std::string owner = tk::call("winfo", "toplevel", parent.path()).str();
  tk::center_over(top_, owner, 380, 220);
  // Must come before _build: _fit_window asks "wm transient" for the owner to centre over. Without
  // printing support _build returns before that call, and the window keeps the 380x220 set above.
  tk::call("wm", "transient", top_.path(), owner);
  _build();
  tk::call("grab", "set", top_.path());
}

void PrinterSettingsDialog::_build() {
  tk::call("wm", "minsize", top_.path(), 320, 200);
  scroll_ = std::make_unique<ScrollableFrame>(top_, std::vector<tk::Obj>{}, ScrollableFrame::Bar::WhenNeeded);
  scroll_->frame().pack("-fill", "both", "-expand", 1);
  const Widget form = Widget::create("ttk::frame", scroll_->content(), "-padding", 16);
  form.pack("-fill", "both", "-expand", 1);
  form.column_weight(0, 1);

  if (!printing::printing_available()) {
    muted_label(form, printing::printing_not_installed_message()).grid("-row", 0, "-column", 0, "-sticky", "w");
    // printer_var_ stays null from here on, which is how _look_for_printers and _selected_printer
    // know there is no list; the combobox and the buttons are not created.
    return;
  }

  saved_ = printing::get_configured_printer();

  Widget::create("ttk::label", form, "-text", "Choose an invoice printer")
      .grid("-row", 0, "-column", 0, "-sticky", "w");
  // Starts with the stored name, so it shows while the list is still being read and stays selected
  // if the list comes back empty.
  printer_var_ = std::make_unique<tk::StringVar>(saved_.value_or(""));
  combo_ = Widget::create("ttk::combobox", form, "-textvariable", printer_var_->name(), "-state", "disabled");
  combo_.grid("-row", 1, "-column", 0, "-sticky", "ew", "-pady", 4);

  // A frame of its own lets these two labels be packed while `form` uses grid, and the hint moves
  // up when _show_printers destroys the notice.
  const Widget notes = Widget::create("ttk::frame", form);
  notes.grid("-row", 2, "-column", 0, "-sticky", "w", "-pady", tk::list(4, 0));
  notice_label_ = muted_label(notes, "Looking for printers...");
  notice_label_.pack("-anchor", "w");
  hint_label_ = muted_label(notes, "");
  hint_label_.pack("-anchor", "w");

  const Widget buttons = Widget::create("ttk::frame", form);
  buttons.grid("-row", 3, "-column", 0, "-sticky", "ew", "-pady", tk::list(16, 0));
  // The commands capture `this` and are members, so they go with the dialog; they are made before
  // the buttons, which need their names.
  save_cmd_ = tk::Command([this](const std::vector<tk::Obj>&) { _save(); }, "printer settings: save");
  test_cmd_ =
      tk::Command([this](const std::vector<tk::Obj>&) { _test_print(); },
                  "printer settings: test print");
  save_button_ = Widget::create("ttk::button", buttons, "-text", "Save", "-style", "Brand.TButton", "-command",
                                save_cmd_.name(), "-state", "disabled");
  save_button_.pack("-side", "left");
  test_button_ =
      Widget::create("ttk::button", buttons, "-text", "Test Print", "-command", test_cmd_.name(), "-state", "disabled");
  test_button_.pack("-side", "left", "-padx", tk::list(8, 0));

  status_label_ = muted_label(form, "");
  status_label_.grid("-row", 4, "-column", 0, "-sticky", "w", "-pady", tk::list(8, 0));

  selected_cmd_ = tk::Command([this](const std::vector<tk::Obj>&) { _update_hint(); }, "printer settings: hint");
  combo_.bind("<<ComboboxSelected>>", selected_cmd_);
  _fit_window();
  // Comes after _fit_window, which leaves the hint empty; the other way round the hint for a
  // stored virtual printer would be wiped.
  _update_hint();
}

void PrinterSettingsDialog::_look_for_printers(const std::weak_ptr<PrinterSettingsDialog>& self) {
  if (!printer_var_) return;  // no printing support: nothing to look for
  try {
    // The worker holds only the weak pointer, so a slow print server does not keep a closed dialog
    // alive; the hand-back locks it again and does nothing when the dialog is gone.
    start_detached_worker([self] {
      const printing::PrinterList list = printing::list_printers();
      tk::post_guarded(self, [self, list] {
        if (const auto dialog = self.lock()) dialog->_show_printers(list.names, list.failure);
      });
    });
  } catch (const std::exception& e) {
    // No worker runs in this case, so the reason is shown directly, and the controls are enabled
    // as after an empty list.
    _show_printers({}, std::string("Cannot look for printers: ") + e.what());
  }
}

void PrinterSettingsDialog::_show_printers(const std::vector<std::string>& names,
                                           const std::optional<std::string>& failure) {
  // The object can outlive its window for a while, so a successful lock does not prove that the
  // widgets are still there.
  if (!top_.exists()) return;
  // A Tcl list keeps a name with blanks, such as "Front Desk", as one entry.
  const tk::Obj values = tk::make_list(std::vector<tk::Obj>(names.begin(), names.end()));
  combo_.configure("-values", values, "-state", "readonly");
  save_button_.configure("-state", "normal");
  test_button_.configure("-state", "normal");
  if (names.empty()) {
    notice_label_.configure("-text",
                            failure.value_or("No printers found — check that a printer is installed on this computer."));
  } else {
    // The label is gone after this, so nothing later may configure it; _fit_window, which does,
    // has already run in _build.
    notice_label_.destroy();
  }

  // Preselection: the saved printer when listed, else the first listed one, else the saved
  // name (or nothing) with an empty list.
  const auto listed = saved_ ? std::find(names.begin(), names.end(), *saved_) : names.end();
  // With A, B, C listed and B stored, the index is 1; with D stored, or nothing, the first entry
  // is taken. This changes only the selection: the stored printer stays as it is until _save.
  if (listed != names.end()) {
    combo_("current", static_cast<int>(listed - names.begin()));
  } else if (!names.empty()) {
    combo_("current", 0);
  }
  // Setting "current" from code does not raise <<ComboboxSelected>>, so the hint has to be
  // refreshed by hand.
  _update_hint();
}

// Makes the window tall enough to show all of it with a notice of two lines (a print server's
// failure), the hint and a status line of three lines (a saved PDF's path): at 380x220 the
// status line is cut off once the hint shows.
void PrinterSettingsDialog::_fit_window() {
  const std::string looking = notice_label_.cget("-text").str();
  notice_label_.configure("-text", "Cannot list printers: the print server printserver.local:631 did not answer.");
  hint_label_.configure("-text", kPdfHint);
  status_label_.configure("-text", "\n\n");
  // Tk works out requested sizes when idle; without this, reqheight would still be the height from
  // before the longer texts went in.
  tk::call("update", "idletasks");
  const long long needed = tk::call("winfo", "reqheight", scroll_->content().path()).to_int();
  notice_label_.configure("-text", looking);
  hint_label_.configure("-text", "");
  status_label_.configure("-text", "");
  // The measured height only ever enlarges the window: 300 needed gives 300, 180 needed gives 220.
  tk::center_over(top_, tk::call("wm", "transient", top_.path()).str(), 380,
                  static_cast<int>(std::max(220LL, needed)));
}

std::optional<std::string> PrinterSettingsDialog::_selected_printer() const {
  if (!printer_var_) return std::nullopt;
  std::string name = printer_var_->get();
  if (name.empty()) return std::nullopt;
  return name;
}

void PrinterSettingsDialog::_update_hint() {
  const std::optional<std::string> name = _selected_printer();
  const bool virtual_printer = name && printing::is_virtual_document_printer(*name);
  hint_label_.configure("-text", virtual_printer ? kPdfHint : "");
}

// saved_ keeps the value from the opening: it is last read in _show_printers, and Save is disabled
// until that runs.
void PrinterSettingsDialog::_save() {
  printing::set_configured_printer(_selected_printer());
  status_label_.configure("-text", "Saved.");
}

void PrinterSettingsDialog::_test_print() {
  // start_print would drop the click as well, but checking first avoids the warning box and
  // reading the settings again.
  if (tk::is_busy(test_button_)) return;  // a test print is still running
  const std::optional<std::string> printer = _selected_printer();
  if (!printer) {
    tk::show_warning(top_, "No printer", "Choose a printer first.");
    return;
  }
  printing::InvoiceArgs bill = test_bill(*printer);  // the settings are read here, not on the worker
  // Opening a saved PDF is left to hand_back, which does it on the GUI thread.
  bill.open_after = false;
  // The bill moves into the work, and the outcome handler keeps the label's path instead of
  // `this`, because the dialog may be deleted before the print ends.
  start_print(test_button_, top_, [bill = std::move(bill)] { return printing::print_invoice(bill); },
              [status = status_label_.path()](const printing::PrintResult& result, const tk::Widget& parent) {
                show_test_print_outcome(result, Widget(status), parent);
              });
}

}  // namespace app::ui
