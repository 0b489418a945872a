// The customer file's payment form ("Add Payment"), the ledger's row-to-record rule and the
// "Payment Details" box.

#include "app/db/repositories/errors.h"
#include "app/db/repositories/invoices.h"
#include "app/db/repositories/payments.h"
#include "app/ui/customer_detail_screen.h"
#include "app/ui/number_input.h"
#include "app/ui/tk/dialogs.h"
#include "app/utils/currency.h"
#include "app/utils/dates.h"
#include "app/utils/money_bounds.h"
#include "app/utils/text.h"

namespace app::ui {

using tk::Widget;

namespace {

constexpr const char* kInvalid = "Invalid input";

// The second tag of the topmost selected ledger row when its first tag is `kind`.
std::optional<std::string> selected_entity(const Widget& tree, const char* kind) {
  // _fill_ledger gives each row two tags, its kind and its record's id. With a payment row
  // selected, asking for "invoice" therefore gives nullopt, the same as with no selection. An
  // empty id also counts as nothing selected.
  const std::vector<tk::Obj> selection = tree("selection").elements();
  if (selection.empty()) return std::nullopt;
  const std::vector<std::string> tags = tk::strings(tree("item", selection.front(), "-tags"));
  if (tags.size() < 2 || tags[0] != kind || tags[1].empty()) return std::nullopt;
  return tags[1];
}

}  // namespace

// Fills the right column of the forms row. The invoice picker is created without choices;
// _refill_picker supplies them in the _refresh that ends _build.
void CustomerDetailScreen::_build_payment_form(const Widget& parent) {
  const Widget box = Widget::create("ttk::labelframe", parent, "-text", "Add Payment", "-padding", 10);
  box.grid("-row", 0, "-column", 1, "-sticky", "nsew", "-padx", tk::list(6, 0));

  pay_date_var.set(today_iso());
  // "cash" matches the custom method entry below, which starts disabled.
  pay_method_var.set("cash");

  Widget::create("ttk::label", box, "-text", "Choose an invoice").pack("-anchor", "w");
  pay_invoice_combo =
      Widget::create("ttk::combobox", box, "-textvariable", pay_invoice_var.name(), "-state", "readonly");
  pay_invoice_combo.pack("-fill", "x", "-pady", tk::list(2, 8));
  _field(box, "Date (YYYY-MM-DD)", pay_date_var);
  _field(box, "Amount", pay_amount_var);
  Widget::create("ttk::label", box, "-text", "Method").pack("-anchor", "w", "-pady", tk::list(6, 0));
  std::vector<tk::Obj> methods(PAYMENT_METHODS.begin(), PAYMENT_METHODS.end());
  pay_method_combo = Widget::create("ttk::combobox", box, "-textvariable", pay_method_var.name(), "-values",
                                    tk::make_list(methods), "-state", "readonly");
  pay_method_combo.pack("-fill", "x", "-pady", tk::list(2, 0));
  pay_method_combo.bind("<<ComboboxSelected>>",
                        commands_.emplace_back([this](const std::vector<tk::Obj>&) { _on_method_selected(); },
                                               "payment method picked"));
  pay_method_custom_entry = Widget::create("ttk::entry", box, "-textvariable", pay_method_custom_var.name(), "-state",
                                           "disabled");
  pay_method_custom_entry.pack("-fill", "x", "-pady", tk::list(2, 0));
  _field(box, "Note", pay_note_var);
  save_payment_button =
      Widget::create("ttk::button", box, "-text", "Save Payment", "-style", "Brand.TButton", "-command",
                     keep(tk::Command([this](const std::vector<tk::Obj>&) { _save_payment(); }, "Save Payment")));
  save_payment_button.pack("-fill", "x", "-pady", tk::list(8, 0));
}

void CustomerDetailScreen::_on_method_selected() {
  // Disabling the entry does not clear it: a custom method typed earlier is still there when
  // "other" is picked again. _save_payment reads it for "other" only.
  pay_method_custom_entry.configure("-state", pay_method_var.get() == "other" ? "normal" : "disabled");
}

void CustomerDetailScreen::_save_payment() {
  // The picker shows labels, and the ids are in _invoice_ids_for_payment in the same order, so the
  // position links the two. It is -1 when nothing is chosen, which the range check refuses before
  // it becomes an index.
  const long long position = pay_invoice_combo("current").to_int();
  if (position < 0 || position >= static_cast<long long>(_invoice_ids_for_payment.size())) {
    tk::show_error(frame(), kInvalid, "Choose an invoice.");
    return;
  }
  const std::string invoice_id = _invoice_ids_for_payment[static_cast<std::size_t>(position)];
  // What was typed stays in the field when it is refused.
  const std::optional<std::string> date = dates::parse_date(pay_date_var.field_text());
  if (!date) {
    tk::show_error(frame(), kInvalid, dates::INVALID_DATE_MESSAGE);
    return;
  }
  const std::string amount_text = pay_amount_var.field_text();
  // A blank amount stays 0 and gets "Enter an amount." below, while text that cannot be read as a
  // number gets its own message here.
  double amount = 0;
  if (!amount_text.empty()) {
    const auto value = parse_float(amount_text);
    if (!value) {
      tk::show_error(frame(), kInvalid, "Enter the amount as a number.");
      return;
    }
    amount = *value;
  }
  if (amount <= 0) {
    tk::show_error(frame(), kInvalid, "Enter an amount.");
    return;
  }
  if (const auto problem = money::form_amount_problem(amount, "The amount")) {
    tk::show_error(frame(), kInvalid, *problem);
    return;
  }
  std::string method = pay_method_var.field_text();
  // "other" gives way to the typed method when there is one; with the custom field blank, the word
  // "other" itself is stored.
  if (method == "other") {
    const std::string custom = text::strip(pay_method_custom_var.field_text());
    if (!custom.empty()) method = custom;
  }
  const std::string note = text::strip(pay_note_var.field_text());
  // The store can still refuse the payment by its own rules. Its message is shown and the fields
  // stay filled for another try; other exceptions pass through to the caller.
  try {
    // The store takes the amount to whole paisa, as its figure shows it.
    invoices_repo::record_payment(invoice_id, *date, amount, method, text::null_if_empty(note));
  } catch (const repositories::BusinessRuleError& e) {
    tk::show_error(frame(), kInvalid, e.what());
    return;
  }
  // Only the amount and the note are cleared, after the payment is stored. The date and method
  // stay for the next entry, and _refresh keeps the chosen bill if it still has a due.
  pay_amount_var.set("");
  pay_note_var.set("");
  _refresh();
}

std::optional<std::string> CustomerDetailScreen::_selected_payment_id() const {
  return selected_entity(ledger_tree, "payment");
}

std::optional<std::string> CustomerDetailScreen::_selected_invoice_id() const {
  return selected_entity(ledger_tree, "invoice");
}

void CustomerDetailScreen::_on_ledger_double_click() {
  // A double click on a bill's row does nothing, because its first tag is not "payment".
  if (const auto payment_id = _selected_payment_id()) _show_payment_details(*payment_id);
}

void CustomerDetailScreen::_show_payment_details(const std::string& payment_id) {
  // The payment is read from the store rather than from the ledger row, which carries no note. If
  // the record no longer exists, no box opens.
  const auto payment = payments_repo::get_by_id(payment_id);
  if (!payment) return;
  const std::string note = payment->text("note").value_or("");
  const std::string message = "Date: " + payment->text("date").value_or("") + "\nAmount: " +
                              currency::format_bdt_on_screen(payment->real("amount").value_or(0)) +
                              "\nMethod: " + payment->text("method").value_or("") +
                              "\nNote: " + (note.empty() ? "—" : note);
  tk::show_info(frame(), "Payment Details", message);
}

}  // namespace app::ui
