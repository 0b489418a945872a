// The customer file's bill form ("Create New Invoice"): shipment fields, line items picked
// from the service catalogue or typed, the live total, "Paid Now", the note, "Save" and
// "Save & Print".

#include "app/db/repositories/invoices.h"
#include "app/db/repositories/services.h"
#include "app/ui/customer_detail_screen.h"
#include "app/ui/number_input.h"
#include "app/ui/styles.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/prompt.h"
#include "app/utils/currency.h"
#include "app/utils/dates.h"
#include "app/utils/money_bounds.h"
#include "app/utils/rounding.h"
#include "app/utils/text.h"
#include "app/utils/units.h"

namespace app::ui {

using invoice_items_repo::LineItem;
using tk::Widget;

namespace {

constexpr const char* kInvalid = "Invalid input";

// The services' names followed by the "+ Add new service..." choice; a service of that very
// name (stored before such names were refused) is left out, as it could never be chosen.
tk::Obj service_choices(const std::vector<std::string>& names) {
  // The sentinel is appended once after the loop, so it closes the list even when the catalogue is
  // empty: names A and B give A, B and then the sentinel. _on_service_selected recognises the
  // choice by this exact text.
  std::vector<tk::Obj> choices;
  for (const std::string& name : names) {
    if (name != ADD_NEW_SERVICE_SENTINEL) choices.emplace_back(name);
  }
  choices.emplace_back(ADD_NEW_SERVICE_SENTINEL);
  return tk::make_list(choices);
}

// A price written into an empty amount field: 1500 -> "1500.0", 1250.5 -> "1250.5".
void fill_empty_amount(tk::StringVar& amount_var, const std::optional<double>& price) {
  // Only a field holding no characters at all is filled, so a typed figure, even "0", wins over
  // the catalogue price. A service without a price leaves the field as it is.
  if (price && amount_var.get().empty()) amount_var.set(float_str(*price));
}

// Why the bill's total or "Paid Now" cannot be saved, or nullopt. The total is the one the store
// keeps: the items' sum rounded to two places. An overpayment is refused rather than cut to the
// total, which would lose what was handed over beyond it.
std::optional<std::string> bill_amounts_problem(const std::vector<LineItem>& items, double paid_now) {
  // Adding doubles can drift: 0.70 + 0.10 gives 0.7999999999999999. Without the rounding below, a
  // Paid Now of 0.80 for those two items would be refused as more than the total.
  double sum = 0;
  for (const LineItem& item : items) sum += item.amount;
  const double total = rounding::round2(sum);  // the item amounts are whole paisa already
  if (!money::within_amount_bound(total)) return money::too_large_message("The invoice total");
  if (auto problem = money::form_amount_problem(paid_now, "Paid Now")) return problem;
  // Paid Now is compared in the same whole-paisa form that _save_invoice puts into the bill, so
  // the check and the stored figure agree. Paying exactly the total passes.
  if (money::whole_paisa(paid_now) > total) {
    return "Paid Now must not be more than the invoice total of " + currency::format_bdt(total) + ".";
  }
  return std::nullopt;
}

}  // namespace

// The entry is tied to the variable by its Tcl name only, so `var` has to outlive the widget;
// callers pass members of the screen. The handles are dropped here because Tk keeps the widgets
// under `parent`.
void CustomerDetailScreen::_field(const Widget& parent, const std::string& label, const tk::StringVar& var) {
  Widget::create("ttk::label", parent, "-text", label).pack("-anchor", "w", "-pady", tk::list(6, 0));
  Widget::create("ttk::entry", parent, "-textvariable", var.name()).pack("-fill", "x", "-pady", tk::list(2, 0));
}

void CustomerDetailScreen::_field_with_unit(const Widget& parent, const std::string& label, const tk::StringVar& var,
                                            const std::string& unit) {
  // The unit is a label beside the entry and never enters the variable, so the bill stores just
  // what was typed.
  Widget::create("ttk::label", parent, "-text", label).pack("-anchor", "w", "-pady", tk::list(6, 0));
  const Widget row = Widget::create("ttk::frame", parent);
  row.pack("-fill", "x", "-pady", tk::list(2, 0));
  Widget::create("ttk::entry", row, "-textvariable", var.name()).pack("-side", "left", "-fill", "x", "-expand", 1);
  // One width for every unit, so the entries above each other end at one edge.
  Widget::create("ttk::label", row, "-text", unit, "-style", "Muted.TLabel", "-width", 4)
      .pack("-side", "left", "-padx", tk::list(6, 0));
}

// Fills the left column of the forms row. It runs once, from _build; after a save the same widgets
// are kept and _reset_invoice_form only puts their contents back.
void CustomerDetailScreen::_build_invoice_form(const Widget& parent) {
  const Widget box = Widget::create("ttk::labelframe", parent, "-text", "Create New Invoice", "-padding", 10);
  box.grid("-row", 0, "-column", 0, "-sticky", "nsew", "-padx", tk::list(0, 6));

  // This number is only a suggestion that the user may overwrite. _save_invoice checks whatever
  // the field holds at that moment.
  inv_no_var.set(invoices_repo::next_invoice_no_suggestion());
  inv_date_var.set(today_iso());
  inv_paid_var.set("0");
  inv_total_var.set(currency::format_bdt(0));

  _field(box, "Invoice No.", inv_no_var);
  _field(box, "Date (YYYY-MM-DD)", inv_date_var);
  _field(box, "Shipment/AWB No.", inv_awb_var);
  _field(box, "AWB Date (YYYY-MM-DD, optional)", inv_awb_date_var);
  Widget::create("ttk::label", box, "-text", "Shipment Mode").pack("-anchor", "w", "-pady", tk::list(6, 0));
  std::vector<tk::Obj> modes(SHIPMENT_MODES.begin(), SHIPMENT_MODES.end());
  Widget::create("ttk::combobox", box, "-textvariable", inv_mode_var.name(), "-values", tk::make_list(modes), "-state",
                 "readonly")
      .pack("-fill", "x", "-pady", tk::list(2, 0));
  _field_with_unit(box, "Total Package", inv_package_var, units::CTN);
  _field_with_unit(box, "Gross Weight", inv_weight_var, units::KG);
  Widget::create("ttk::label", box, "-text", "Line Items (Particulars)").pack("-anchor", "w", "-pady", tk::list(10, 0));

  // This has to come before the first _add_item_row, because a new row takes its choices from
  // _service_names. No rows exist yet, so here the call only fills the two service members.
  _reload_services();

  // Item rows are packed into a frame of their own. A row added later therefore still appears
  // above the "+ Add Item" button, although its widgets are created after it.
  items_container = Widget::create("ttk::frame", box);
  items_container.pack("-fill", "x", "-pady", tk::list(4, 0));
  _add_item_row();

  Widget::create("ttk::button", box, "-text", "+ Add Item", "-command",
                 keep(tk::Command([this](const std::vector<tk::Obj>&) { _add_item_row(); }, "+ Add Item")))
      .pack("-anchor", "w", "-pady", tk::list(4, 8));

  const Widget total_row = Widget::create("ttk::frame", box);
  total_row.pack("-fill", "x", "-pady", tk::list(0, 6));
  Widget::create("ttk::label", total_row, "-text", "Total", "-font", styles::font(10, true)).pack("-side", "left");
  // The label follows inv_total_var, so _recompute_total only writes the variable and touches no
  // widget.
  Widget::create("ttk::label", total_row, "-textvariable", inv_total_var.name(), "-font", styles::font(10, true))
      .pack("-side", "right");

  _field(box, "Paid Now", inv_paid_var);
  Widget::create("ttk::label", box, "-text", "Note").pack("-anchor", "w", "-pady", tk::list(6, 0));
  // The width is only a minimum: the box stretches it to its own width.
  // A classic text widget: it takes the form's font only when told (its own is monospaced).
  inv_note_text = Widget::create("text", box, "-height", 3, "-width", 20, "-wrap", "word", "-font", styles::font(10));
  inv_note_text.pack("-fill", "x", "-pady", tk::list(2, 0));

  const Widget buttons = Widget::create("ttk::frame", box);
  buttons.pack("-fill", "x", "-pady", tk::list(8, 0));
  save_button = Widget::create("ttk::button", buttons, "-text", "Save", "-style", "Brand.TButton", "-command",
                               keep(tk::Command([this](const std::vector<tk::Obj>&) { _save_invoice(false); }, "Save")));
  save_button.pack("-side", "left");
  // The print runs on a worker with this button busy; a click meanwhile neither saves nor prints.
  save_print_button = Widget::create("ttk::button", buttons, "-text", "Save & Print", "-command",
                                     keep(tk::Command(
                                         [this](const std::vector<tk::Obj>&) {
                                           if (!tk::is_busy(save_print_button)) _save_invoice(true);
                                         },
                                         "Save & Print")));
  save_print_button.pack("-side", "left", "-padx", tk::list(6, 0));
}

// Reads the active services again and hands the new choices to every open item row. Only the lists
// change: a particular already picked or typed stays in its field. Two active services of one name
// give a single choice, and the price kept for it is that of the row read last.
void CustomerDetailScreen::_reload_services() {
  _service_by_label.clear();
  _service_names.clear();
  for (database::Row& service : services_repo::list_active()) {
    // The name is copied out before the row is moved into the map. The map then copies it as its
    // key, which leaves this string free to be moved into _service_names.
    std::string name = service.text("name").value_or("");
    const auto [it, inserted] = _service_by_label.insert_or_assign(name, std::move(service));
    if (inserted) _service_names.push_back(std::move(name));
  }
  const tk::Obj choices = service_choices(_service_names);
  for (const auto& row : _item_rows) row->combo.configure("-values", choices);
}

// Asks for a name and an optional price, stores the service and puts it into the row that asked.
// The row's field still shows the sentinel at this point, so each way out replaces that text;
// otherwise it could be saved as a particular.
void CustomerDetailScreen::_add_new_service(ItemRow& entry_state) {
  const std::string name =
      text::strip(tk::ask_string(frame(), "New Service", "Enter the new service name:").value_or(""));
  if (name == ADD_NEW_SERVICE_SENTINEL) tk::show_error(frame(), kInvalid, RESERVED_SERVICE_MESSAGE);
  // A cancelled prompt and a blank name both arrive here as an empty string. Clearing the field
  // lets the user choose again, and nothing has been stored yet.
  if (name.empty() || name == ADD_NEW_SERVICE_SENTINEL) {
    entry_state.particular_var.set("");
    return;
  }
  const std::optional<std::string> price_text = tk::ask_string(
      frame(), "New Service", "Default price for this service (৳, optional — leave blank to skip):");
  std::optional<double> price;
  // Cancelling the price prompt does not cancel the service: as with a blank answer, `price` stays
  // empty. An unusable price gets a message, and the service is still created below.
  if (price_text && !text::strip(*price_text).empty()) {
    price = parse_float(text::strip(*price_text));
    if (!price) {
      tk::show_error(frame(), kInvalid, "Default price must be a number — service saved without one.");
    } else if (!money::within_amount_bound(money::whole_paisa(*price))) {
      tk::show_error(frame(), kInvalid, "Default price must not be more than " +
                                            currency::format_bdt(money::MAX_AMOUNT) + " — service saved without one.");
      price.reset();
    } else {
      price = money::whole_paisa(*price);
    }
  }
  services_repo::create_service(name, price);
  // The reload follows the creation so that the new name is in the map and in every row's list
  // before the field shows it.
  _reload_services();
  entry_state.particular_var.set(name);
  // Setting the variable raises no <<ComboboxSelected>> event, so _on_service_selected does not
  // run for the new name and its price has to be filled in here.
  fill_empty_amount(entry_state.amount_var, price);
}

void CustomerDetailScreen::_add_item_row() {
  auto owned = std::make_unique<ItemRow>();
  // The row lives on the heap and its commands capture this reference. It stays valid when
  // _item_rows grows, since only the owning pointers move.
  ItemRow& row = *owned;
  row.frame = Widget::create("ttk::frame", items_container);
  row.frame.pack("-fill", "x", "-pady", tk::list(0, 4));
  // Services added elsewhere (the Services tab) appear the next time the list opens.
  row.on_list_opened = tk::Command([this](const std::vector<tk::Obj>&) { _reload_services(); }, "service list opened");
  row.combo = Widget::create("ttk::combobox", row.frame, "-textvariable", row.particular_var.name(), "-values",
                             service_choices(_service_names), "-width", 24, "-postcommand",
                             row.on_list_opened.name());
  row.combo.pack("-side", "left", "-fill", "x", "-expand", 1, "-padx", tk::list(0, 4));
  Widget::create("ttk::entry", row.frame, "-textvariable", row.amount_var.name(), "-width", 10)
      .pack("-side", "left", "-padx", tk::list(0, 4));
  // Each keystroke in the amount writes the variable, so the total follows the typing.
  row.amount_var.on_write([this] { _recompute_total(); });
  row.on_service_selected =
      tk::Command([this, &row](const std::vector<tk::Obj>&) { _on_service_selected(row); }, "service picked");
  row.combo.bind("<<ComboboxSelected>>", row.on_service_selected);
  row.remove_row = tk::Command([this, &row](const std::vector<tk::Obj>&) { _remove_row(row); }, "remove item row");
  row.remove_button = Widget::create("ttk::button", row.frame, "-text", "✕", "-width", 3, "-command", row.remove_row.name());
  row.remove_button.pack("-side", "left");
  _item_rows.push_back(std::move(owned));
}

// Runs when an entry is picked from the list, not when a particular is typed. If a first pick
// fills in 1500.0 and the user then picks a service priced 800, the amount stays 1500.0, because
// the field is no longer empty.
void CustomerDetailScreen::_on_service_selected(ItemRow& row) {
  const std::string particular = row.particular_var.field_text();
  if (particular == ADD_NEW_SERVICE_SENTINEL) {
    _add_new_service(row);
    return;
  }
  const auto it = _service_by_label.find(particular);
  if (it == _service_by_label.end()) return;
  fill_empty_amount(row.amount_var, it->second.real("default_price"));
}

void CustomerDetailScreen::_remove_row(ItemRow& row) {
  // The last row stays, so the form has somewhere to enter an item.
  if (_item_rows.size() <= 1) return;
  // The widgets go first, while the variables and commands they name still exist. The erase then
  // frees the row, after which `row` must not be used; the recompute reads only the rows that are
  // left.
  row.frame.destroy();
  // Runs inside the row's own command, which stays alive until it returns.
  std::erase_if(_item_rows, [&row](const std::unique_ptr<ItemRow>& r) { return r.get() == &row; });
  _recompute_total();
}

// Text that is not a number counts as nothing here, because this also runs in the middle of
// typing: rows of "100", "" and "abc" show 100. Refusing such text is left to _collect_items when
// the bill is saved.
void CustomerDetailScreen::_recompute_total() {
  double sum = 0;
  for (const auto& row : _item_rows) {
    const std::string amount = row->amount_var.field_text();
    if (amount.empty()) continue;
    // Each amount as it will be stored, so the total shown is the bill's.
    if (const auto value = parse_float(amount)) sum += money::whole_paisa(*value);
  }
  inv_total_var.set(currency::format_bdt_on_screen(sum));
}

// Returns the items ready to store, or nullopt once an error box has been shown, so the caller
// just stops. Checking ends at the first bad row, and the fields keep what was typed.
std::optional<std::vector<LineItem>> CustomerDetailScreen::_collect_items() {
  std::vector<LineItem> items;
  for (const auto& row : _item_rows) {
    const std::string particular = text::strip(row->particular_var.field_text());
    const std::string amount_text = text::strip(row->amount_var.field_text());
    // A row with both fields blank is skipped, so an unused row does not block the save. A row
    // with an amount but no particular is refused.
    if (particular.empty() && amount_text.empty()) continue;
    if (particular.empty()) {
      tk::show_error(frame(), kInvalid, "Enter a particular/description for each line item.");
      return std::nullopt;
    }
    // A blank amount stays 0 and is caught by the check below, so blank, zero and negative amounts
    // share one message. Text that is no number has its own.
    double amount = 0;
    if (!amount_text.empty()) {
      const auto value = parse_float(amount_text);
      if (!value) {
        tk::show_error(frame(), kInvalid, "Enter a valid amount for '" + particular + "'.");
        return std::nullopt;
      }
      amount = *value;
    }
    if (amount <= 0) {
      tk::show_error(frame(), kInvalid, "Enter an amount for '" + particular + "'.");
      return std::nullopt;
    }
    if (const auto problem = money::form_amount_problem(amount, "The amount for '" + particular + "'")) {
      tk::show_error(frame(), kInvalid, *problem);
      return std::nullopt;
    }
    items.push_back({particular, money::whole_paisa(amount)});
  }
  if (items.empty()) {
    tk::show_error(frame(), kInvalid, "Add at least one line item.");
    return std::nullopt;
  }
  return items;
}

// Makes all its checks before it writes anything: a refusal shows one message, returns nullopt and
// leaves the form as typed. On success it returns the new bill's id.
std::optional<std::string> CustomerDetailScreen::_save_invoice(bool print_after) {
  const std::string invoice_no = text::strip(inv_no_var.field_text());
  const std::string date = text::strip(inv_date_var.field_text());
  if (invoice_no.empty() || date.empty()) {
    tk::show_error(frame(), kInvalid, "Enter the invoice number and date.");
    return std::nullopt;
  }
  const std::optional<std::string> iso_date = dates::parse_date(date);
  if (!iso_date) {
    tk::show_error(frame(), kInvalid, dates::INVALID_DATE_MESSAGE);
    return std::nullopt;
  }
  // The suggested number was fetched when the form was built or last reset, and another bill may
  // have taken it since.
  if (invoices_repo::invoice_no_exists(invoice_no)) {
    tk::show_error(frame(), kInvalid, "This invoice number already exists.");
    return std::nullopt;
  }
  std::optional<std::vector<LineItem>> items = _collect_items();
  if (!items) return std::nullopt;
  const std::string paid_text = inv_paid_var.field_text();
  // An empty Paid Now means nothing was paid, so the whole bill stays due.
  double paid_now = 0;
  if (!paid_text.empty()) {
    const auto value = parse_float(paid_text);
    if (!value) {
      tk::show_error(frame(), kInvalid, "Enter the paid amount as a number.");
      return std::nullopt;
    }
    paid_now = *value;
  }
  if (const auto problem = bill_amounts_problem(*items, paid_now)) {
    tk::show_error(frame(), kInvalid, *problem);
    return std::nullopt;
  }
  const std::string note = text::strip(tk::text_field_contents(inv_note_text));

  // The bill takes the parsed date rather than the typed text, and blank optional fields go in as
  // null. The items are moved out here, so they must not be read after this; the amounts check
  // above was their last use.
  invoices_repo::NewInvoice bill;
  bill.customer_id = customer_id;
  bill.invoice_no = invoice_no;
  bill.date = *iso_date;
  bill.items = std::move(*items);
  bill.awb = text::null_if_empty(text::strip(inv_awb_var.field_text()));
  bill.awb_date = text::null_if_empty(text::strip(inv_awb_date_var.field_text()));
  bill.total_package = text::null_if_empty(text::strip(inv_package_var.field_text()));
  bill.gross_weight = text::null_if_empty(text::strip(inv_weight_var.field_text()));
  bill.shipment_mode = text::null_if_empty(text::strip(inv_mode_var.field_text()));
  bill.paid_now = money::whole_paisa(paid_now);
  bill.note = text::null_if_empty(note);
  const std::string new_id = invoices_repo::create_invoice(bill);

  // The form is cleared only once the bill is stored. The refresh then brings it into the cards,
  // the payment picker and the ledger.
  _reset_invoice_form();
  _refresh();
  // Printing reads the bill back from the store by its id, so the cleared form does not matter.
  // Passing this button makes it the busy one, not the ledger's print button.
  if (print_after) _print_invoice(new_id, save_print_button);
  return new_id;
}

void CustomerDetailScreen::_reset_invoice_form() {
  // Asked for again because the number just saved is now taken. The bill's date is not reset, so
  // the next bill starts with the date of the last one.
  inv_no_var.set(invoices_repo::next_invoice_no_suggestion());
  for (tk::StringVar* var : {&inv_awb_var, &inv_awb_date_var, &inv_package_var, &inv_weight_var, &inv_mode_var}) {
    var->set("");
  }
  inv_paid_var.set("0");
  inv_note_text("delete", "1.0", "end");
  // The frames are destroyed before the rows that own their variables. _remove_row would not do
  // here, as it refuses to remove the last row.
  for (const auto& row : _item_rows) row->frame.destroy();
  _item_rows.clear();
  _add_item_row();
  _recompute_total();
}

}  // namespace app::ui
