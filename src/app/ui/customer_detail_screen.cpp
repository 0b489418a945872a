/*
 * Builds one customer's page and keeps its figures in step with the store. The constructor looks
 * the customer up; if there is none, the page is just a message and a back button. Otherwise the
 * header, cards, two forms and ledger are built once, and _refresh then reads the bills and
 * payments and refills the cards, the payment picker and the ledger. The forms call _refresh again
 * after each save. Searching reads nothing new: it filters _ledger_entries, the rows gathered by
 * the last refresh.
 */
#include "app/ui/customer_detail_screen.h"

#include <algorithm>
#include <unordered_map>

#include "app/db/repositories/customers.h"
#include "app/db/repositories/invoices.h"
#include "app/db/repositories/payments.h"
#include "app/ui/record_table.h"
#include "app/ui/styles.h"
#include "app/ui/tk/fitted_cells.h"
#include "app/ui/tk/text_fit.h"
#include "app/utils/currency.h"
#include "app/utils/text.h"

namespace app::ui {

using database::Row;
using tk::Widget;

namespace {

constexpr const char* kDash = "—";
// The header's texts wrap within the narrowest content (window at its minimum width).
constexpr int kHeaderWrap = 880;
// A name shows at most this many characters (about three lines of the large font).
constexpr std::size_t kNameChars = 200;
constexpr std::size_t kMobileChars = 40;

// A null column reads as empty text, and in real_or_zero as 0, so records with gaps can still be
// shown.
std::string text_or_empty(const Row& row, const char* column) { return row.text(column).value_or(""); }

// A stored text as the header shows it: on one line.
std::string shown(const Row& row, const char* column) { return text::one_line(text_or_empty(row, column)); }

double real_or_zero(const Row& row, const char* column) { return row.real(column).value_or(0.0); }

// The number of the payment's bill: from the bills already read, else from the store.
std::string bill_number(const std::unordered_map<std::string, std::string>& numbers, const std::string& invoice_id) {
  // Looking in the map first spares a store query for each payment whose bill is in the list. If
  // the store does not know the bill either, its id is shown, so the payment still has a
  // reference.
  const auto it = numbers.find(invoice_id);
  if (it != numbers.end()) return it->second;
  if (const auto bill = invoices_repo::get_by_id(invoice_id)) return text_or_empty(*bill, "invoice_no");
  return invoice_id;
}

}  // namespace

// Merges bills and payments into one list, oldest first. The bills go in before the payments and
// the sort is stable, so a bill and a payment of the same date appear with the bill on top.
std::vector<LedgerEntry> gather_ledger(const std::vector<Row>& bills, const std::vector<Row>& payments) {
  std::vector<LedgerEntry> entries;
  entries.reserve(bills.size() + payments.size());
  std::unordered_map<std::string, std::string> numbers;
  for (const Row& bill : bills) {
    LedgerEntry entry{text_or_empty(bill, "date"),         "invoice",
                      text_or_empty(bill, "invoice_no"),   text_or_empty(bill, "service"),
                      real_or_zero(bill, "amount"),        real_or_zero(bill, "paid_amount"),
                      real_or_zero(bill, "due_amount"),    text_or_empty(bill, "id")};
    // The number is noted before the entry is moved away; bill_number looks it up for the payments
    // below.
    numbers.emplace(entry.entity_id, entry.ref_label);
    entries.push_back(std::move(entry));
  }
  for (const Row& payment : payments) {
    // A payment has no billed or due figure of its own. The zeros are placeholders, which
    // _fill_ledger shows as dashes.
    entries.push_back({text_or_empty(payment, "date"), "payment",
                       bill_number(numbers, text_or_empty(payment, "invoice_id")), text_or_empty(payment, "method"),
                       0, real_or_zero(payment, "amount"), 0, text_or_empty(payment, "id")});
  }
  // Dates are compared as text, which is also calendar order for YYYY-MM-DD: "2024-02-10" comes
  // before "2024-11-01". An entry without a date sorts to the top.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LedgerEntry& a, const LedgerEntry& b) { return a.date < b.date; });
  return entries;
}

// Reference, detail and date are joined with blanks and searched as one lower-case text, so "inv-7
// cash" finds a cash payment for INV-7. Amounts and the Type column are not searched. A blank
// search keeps every entry.
std::vector<LedgerEntry> filter_ledger(const std::vector<LedgerEntry>& entries, const std::string& search) {
  const std::string query = text::to_lower(text::strip(search));
  if (query.empty()) return entries;
  std::vector<LedgerEntry> kept;
  for (const LedgerEntry& entry : entries) {
    const std::string haystack = text::to_lower(entry.ref_label + " " + entry.detail + " " + entry.date);
    if (haystack.find(query) != std::string::npos) kept.push_back(entry);
  }
  return kept;
}

CustomerDetailScreen::CustomerDetailScreen(const Widget& parent, std::string customer_id_in,
                                           std::function<void()> on_back_in)
    : ScrollableFrame(parent, {"-padding", 12}),
      customer_id(std::move(customer_id_in)),
      on_back(std::move(on_back_in)) {
  _build();
}

CustomerDetailScreen::~CustomerDetailScreen() = default;

// Keeps the command in the screen and returns the Tcl name that a widget's -command option needs.
// The name is read from the stored command, as the parameter has been moved from by then.
std::string CustomerDetailScreen::keep(tk::Command command) {
  commands_.push_back(std::move(command));
  return commands_.back().name();
}

// Read from the store at each call, so a print uses the customer's present data even though the
// header was drawn earlier.
std::optional<Row> CustomerDetailScreen::_customer() const { return customers_repo::get_by_id(customer_id); }

void CustomerDetailScreen::_build() {
  const std::optional<Row> customer = _customer();
  // Made before the customer is checked, because the page needs a way back in both cases.
  const std::string back = keep(tk::Command([this](const std::vector<tk::Obj>&) { on_back(); }, "back to the list"));
  if (!customer) {
    Widget::create("ttk::label", content(), "-text", "Customer not found.").pack();
    Widget::create("ttk::button", content(), "-text", "← Back", "-command", back).pack("-pady", 8);
    return;
  }
  // Has to be set before the _refresh at the end, which returns at once without it.
  found_ = true;
  _build_header(*customer, back);

  stats_frame = Widget::create("ttk::frame", content());
  stats_frame.pack("-fill", "x", "-pady", tk::list(0, 12));
  // Four cards of one width, whatever their figures ask for.
  for (int column = 0; column < 4; ++column) {
    tk::call("grid", "columnconfigure", stats_frame.path(), column, "-weight", 1, "-uniform", "cards");
  }

  const Widget forms_row = Widget::create("ttk::frame", content());
  forms_row.pack("-fill", "x", "-pady", tk::list(0, 12));
  // Two equal halves, whatever each form asks for.
  for (int column = 0; column < 2; ++column) {
    tk::call("grid", "columnconfigure", forms_row.path(), column, "-weight", 1, "-uniform", "forms");
  }
  // Both forms and the ledger must exist before _refresh, because it refills the payment form's
  // picker and the ledger's table.
  _build_invoice_form(forms_row);
  _build_payment_form(forms_row);

  _build_ledger();
  _refresh();
}

// Drawn once: _refresh does not touch the header. Mobile, company and address are left out when
// empty, so without a mobile the line goes from the code straight to the company.
void CustomerDetailScreen::_build_header(const Row& customer, const std::string& back_command) {
  const Widget header = Widget::create("ttk::frame", content());
  header.pack("-fill", "x", "-pady", tk::list(0, 12));
  Widget::create("ttk::button", header, "-text", "← Customer List", "-command", back_command)
      .pack("-anchor", "w");
  // Stored texts are shown on one line each (a synced line break as a blank), clipped and
  // wrapped: a long name or address stays a few lines.
  Widget::create("ttk::label", header, "-text", tk::clip_text(shown(customer, "name"), kNameChars), "-font",
                 styles::font(16, true), "-wraplength", kHeaderWrap, "-justify", "left")
      .pack("-anchor", "w", "-pady", tk::list(8, 0));

  std::string info = "Code: " + shown(customer, "customer_code");
  const std::string mobile = shown(customer, "mobile");
  // Each part clipped on its own, so a long mobile never hides the company.
  if (!mobile.empty()) info += " | Mobile: " + tk::clip_text(mobile, kMobileChars);
  const std::string company = shown(customer, "company");
  if (!company.empty()) info += " | " + tk::clip_text(company, kNameChars);
  Widget::create("ttk::label", header, "-text", tk::clip_text(info), "-style", "Muted.TLabel", "-wraplength",
                 kHeaderWrap, "-justify", "left")
      .pack("-anchor", "w");

  const std::string address = shown(customer, "address");
  if (!address.empty()) {
    Widget::create("ttk::label", header, "-text", tk::clip_text(address), "-style", "Muted.TLabel", "-wraplength",
                   kHeaderWrap, "-justify", "left")
        .pack("-anchor", "w");
  }
}

void CustomerDetailScreen::_build_ledger() {
  Widget::create("ttk::label", content(), "-text", "Ledger (all invoices & payments)", "-font",
                 styles::font(11, true))
      .pack("-anchor", "w");

  const Widget search_row = Widget::create("ttk::frame", content());
  search_row.pack("-fill", "x", "-pady", tk::list(4, 0));
  Widget::create("ttk::label", search_row, "-text", "Search").pack("-side", "left");
  // The search runs on key release, when the entry has already taken the key and ledger_search_var
  // holds the new text.
  ledger_search_entry =
      Widget::create("ttk::entry", search_row, "-textvariable", ledger_search_var.name(), "-width", 30);
  ledger_search_entry.pack("-side", "left", "-padx", tk::list(6, 0));
  // A search filters the ledger only: the cards and the payment form's chosen bill stay.
  ledger_search_entry.bind("<KeyRelease>", commands_.emplace_back(
                                               [this](const std::vector<tk::Obj>&) { _fill_ledger(); },
                                               "ledger search"));

  // The order of these columns is the order in which _fill_ledger lists each row's cells; change
  // both together.
  const Table ledger = make_table(content(),
                                  {{"date", "Date", 100, "w"},
                                   {"type", "Type", 90, "w"},
                                   {"ref", "Reference", 120, "w"},
                                   {"detail", "Detail", std::nullopt, "w"},
                                   {"bill", "Bill", styles::money_column_width(), "w"},
                                   {"paid", "Paid", styles::money_column_width(), "w"},
                                   {"due", "Due", styles::money_column_width(), "w"}},
                                  10);
  ledger.frame.pack("-fill", "both", "-expand", 1, "-pady", tk::list(4, 8));
  ledger_tree = ledger.tree;
  ledger_tree.bind("<Double-1>", commands_.emplace_back([this](const std::vector<tk::Obj>&) {
    _on_ledger_double_click();
  }, "ledger double click"));

  const Widget button_row = Widget::create("ttk::frame", content());
  button_row.pack("-fill", "x");
  // This handle also carries the busy state of prints started from the ledger.
  print_button = Widget::create(
      "ttk::button", button_row, "-text", "Print Selected Invoice", "-command",
      keep(tk::Command([this](const std::vector<tk::Obj>&) { _print_selected_invoice(); }, "Print Selected Invoice")));
  print_button.pack("-side", "left");
  attachments_button = Widget::create(
      "ttk::button", button_row, "-text", "Manage Attachments", "-command",
      keep(tk::Command([this](const std::vector<tk::Obj>&) { _manage_attachments(); }, "Manage Attachments")));
  attachments_button.pack("-side", "left", "-padx", tk::list(6, 0));
}

// Call this after any change to the customer's bills or payments. The bills are read once and
// serve both the picker and the ledger, while the cards take their totals from a query of their
// own.
void CustomerDetailScreen::_refresh() {
  if (!found_) return;
  _refill_cards();
  const std::vector<Row> bills = invoices_repo::list_for_customer(customer_id);
  _refill_picker(bills);
  _ledger_entries = gather_ledger(bills, payments_repo::list_for_customer(customer_id));
  _fill_ledger();
}

void CustomerDetailScreen::_refill_cards() {
  // The cards are rebuilt each time. Without this the new ones would be gridded into the same
  // cells on top of the old.
  stats_frame.destroy_children();
  const invoices_repo::CustomerTotals totals = invoices_repo::totals_for_customer(customer_id);
  const std::pair<const char*, std::string> cards[] = {
      {"Invoices", std::to_string(totals.count)},
      {"Total Billed", currency::format_bdt_on_screen(totals.bill)},
      {"Paid", currency::format_bdt_on_screen(totals.paid)},
      {"Current Due", currency::format_bdt_on_screen(totals.due)},
  };
  int column = 0;
  for (const auto& [caption, value] : cards) {
    const Widget card = Widget::create("ttk::frame", stats_frame, "-style", "Sidebar.TFrame", "-padding", 10);
    card.grid("-row", 0, "-column", column, "-sticky", "ew", "-padx", tk::list(column == 0 ? 0 : 6, 0));
    Widget::create("ttk::label", card, "-text", caption, "-style", "Muted.TLabel", "-background", styles::SLATE_50)
        .pack("-anchor", "w");
    Widget::create("ttk::label", card, "-text", value, "-font", styles::font(14, true), "-background",
                   styles::SLATE_50)
        .pack("-anchor", "w");
    ++column;
  }
}

void CustomerDetailScreen::_refill_picker(const std::vector<Row>& bills) {
  // The bill chosen before the reload stays chosen while it is still due.
  std::string chosen;
  // The position refers to the old id list, so it has to be turned into an id before that list is
  // cleared.
  const long long position = pay_invoice_combo("current").to_int();
  if (position >= 0 && position < static_cast<long long>(_invoice_ids_for_payment.size())) {
    chosen = _invoice_ids_for_payment[static_cast<std::size_t>(position)];
  }
  _invoice_ids_for_payment.clear();
  std::vector<tk::Obj> choices;
  for (const Row& bill : bills) {
    const double due = real_or_zero(bill, "due_amount");
    // Bills with nothing left to pay are not offered: a due of 0.01 is listed, a due of 0.005 or 0
    // is not. The id and its label are added together, which keeps the two lists in the same
    // order.
    if (!(due > 0.009)) continue;
    _invoice_ids_for_payment.push_back(text_or_empty(bill, "id"));
    choices.emplace_back(tk::clip_cell(shown(bill, "invoice_no")) + " — due " + currency::format_bdt_on_screen(due));
  }
  pay_invoice_combo.configure("-values", tk::make_list(choices));
  // Replacing the choices does not change the text shown, so without this a bill just paid off
  // would still stand in the field.
  if (_invoice_ids_for_payment.empty()) {
    pay_invoice_var.set("");
    return;
  }
  // With A, B and C listed and B chosen, paying off A moves B to position 0 and it stays chosen.
  // Paying off B itself selects the first bill left. Selecting by position also rewrites the text,
  // so the label shows the new due.
  const auto kept = std::find(_invoice_ids_for_payment.begin(), _invoice_ids_for_payment.end(), chosen);
  const auto index = kept == _invoice_ids_for_payment.end() ? 0 : kept - _invoice_ids_for_payment.begin();
  pay_invoice_combo("current", static_cast<long long>(index));
}

// Redraws the table from _ledger_entries and the current search text. _refresh and the search
// field both come through here, so a search stays in force after a save.
void CustomerDetailScreen::_fill_ledger() {
  if (!found_) return;
  tk::delete_fitted_rows(ledger_tree);
  for (const LedgerEntry& entry : filter_ledger(_ledger_entries, ledger_search_var.get())) {
    const bool is_bill = entry.kind == "invoice";
    // The two tags are the only link from a row back to its record. selected_entity expects them
    // in this order, for printing, attachments and payment details.
    add_row(ledger_tree,
            {entry.date, is_bill ? "Invoice" : "Payment", entry.ref_label, entry.detail,
             is_bill ? currency::format_bdt_on_screen(entry.bill) : kDash, currency::format_bdt_on_screen(entry.paid),
             is_bill ? currency::format_bdt_on_screen(entry.due) : kDash},
            {"-tags", tk::list(entry.kind, entry.entity_id)});
  }
}

}  // namespace app::ui
