/*
 * Builds the tab once in the constructor, then moves data between the field variables, the two
 * repositories and the table. Button, combobox and search events come back through Command members
 * whose callbacks capture this object. Saving and deleting write to the store first and then call
 * _refresh(), which reloads the rows instead of patching the table. That reload fills tree_ and
 * row_ids_ together, and deletion relies on the pair to turn the selection into a stored id.
 */
#include "app/ui/expenses_screen.h"

#include <optional>
#include <vector>

#include "app/db/repositories/expense_categories.h"
#include "app/db/repositories/expenses.h"
#include "app/ui/number_input.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/prompt.h"
#include "app/utils/dates.h"
#include "app/utils/money_bounds.h"
#include "app/utils/text.h"

namespace app::ui {

using tk::Command;
using tk::Obj;
using tk::Widget;

namespace {

// The names then the "+ Add new category..." entry; a category of that very name (stored
// before such names were refused) is left out, as it could never be chosen.
Obj category_values(const std::vector<std::string>& names) {
  std::vector<Obj> values;
  for (const std::string& name : names) {
    if (name != ADD_NEW_CATEGORY) values.emplace_back(name);
  }
  // Added last and unconditionally: "Fuel" and "Rent" give three entries, and an empty store still
  // offers a way to add the first category.
  values.emplace_back(ADD_NEW_CATEGORY);
  return tk::make_list(values);
}

// front() on an empty vector is undefined, hence the test. The empty text leaves the combobox
// blank, and _save() answers it with "Choose a category."
std::string first_or_empty(const std::vector<std::string>& names) {
  return names.empty() ? std::string() : names.front();
}

}  // namespace

ExpensesScreen::ExpensesScreen(const Widget& parent)
    : ScrollableFrame(parent, {"-padding", 12}), date_var_(today_iso()) {
  // Order matters: _build() creates the table that _refresh() fills.
  _build();
  _refresh();
}

void ExpensesScreen::_build() {
  _build_form();
  // The command must exist before the search row that is handed it. A search runs the same full
  // reload as a save or a delete.
  search_cmd_ = Command([this](const std::vector<Obj>&) { _refresh(); }, "expense search");
  make_search_row(content(), search_var_, search_cmd_);

  const Table table = make_table(content(),
                                 {{"date", "Date", 100, "w"},
                                  {"category", "Category", 220, "w"},
                                  {"amount", "Amount", styles::money_column_width(), "w"},
                                  {"note", "Note", std::nullopt, "w"}},
                                 12);
  table.frame.pack("-fill", "both", "-expand", 1, "-pady", tk::list(4, 8));
  tree_ = table.tree;

  delete_cmd_ = Command([this](const std::vector<Obj>&) { _delete_selected(); }, "Delete Selected Expense");
  Widget::create("ttk::button", content(), "-text", "Delete Selected Expense", "-command", delete_cmd_.name())
      .pack("-anchor", "w");
}

void ExpensesScreen::_build_form() {
  const Widget form = Widget::create("ttk::labelframe", content(), "-text", "Add Daily Expense", "-padding", 12);
  form.pack("-fill", "x", "-pady", tk::list(0, 12));
  const Widget row = Widget::create("ttk::frame", form);
  row.pack("-fill", "x");

  Widget::create("ttk::entry", field_box(row, "Date"), "-textvariable", date_var_.name(), "-width", 14)
      .pack("-anchor", "w");

  // One read of the store serves both the initial choice and the list, so both come from the same
  // names.
  const std::vector<std::string> names = expense_categories_repo::list_active();
  category_var_.set(first_or_empty(names));
  category_combo_ = Widget::create("ttk::combobox", field_box(row, "Category"), "-textvariable",
                                   category_var_.name(), "-values", category_values(names), "-state",
                                   "readonly", "-width", 28);
  category_combo_.pack("-anchor", "w");
  category_cmd_ = Command([this](const std::vector<Obj>&) { _on_category_selected(); }, "expense category");
  // Tk sends this event when the user picks an entry, not when the variable is set from code, so
  // the handler can reset category_var_ without calling itself again.
  category_combo_.bind("<<ComboboxSelected>>", category_cmd_);

  Widget::create("ttk::entry", field_box(row, "Amount (\u09F3)"), "-textvariable", amount_var_.name(), "-width",
                 14)
      .pack("-anchor", "w");

  const Widget notes = Widget::create("ttk::frame", form);
  notes.pack("-fill", "x", "-pady", tk::list(8, 0));
  Widget::create("ttk::label", notes, "-text", "Notes").pack("-anchor", "w");
  Widget::create("ttk::entry", notes, "-textvariable", note_var_.name()).pack("-fill", "x");

  save_cmd_ = Command([this](const std::vector<Obj>&) { _save(); }, "Save Expense");
  Widget::create("ttk::button", form, "-text", "Save Expense", "-style", "Brand.TButton", "-command",
                 save_cmd_.name())
      .pack("-anchor", "e", "-pady", tk::list(10, 0));
}

// The combobox has already written the pick into category_var_, so an ordinary category needs no
// work here; only the add entry opens the dialog.
void ExpensesScreen::_on_category_selected() {
  if (category_var_.field_text() != ADD_NEW_CATEGORY) return;
  const std::optional<std::string> answer =
      tk::ask_string(content(), "New Category", "Enter the new expense category name:");
  // A cancelled dialog and a blank name both become the empty text and take the same way out.
  // Stripping comes before the comparison, so spaces around the reserved text do not hide it.
  const std::string name = text::strip(answer.value_or(""));
  if (name == ADD_NEW_CATEGORY) tk::show_error(content(), "Invalid input", RESERVED_CATEGORY_MESSAGE);
  if (name.empty() || name == ADD_NEW_CATEGORY) {
    // The list stays as it is; the value goes to the first name, not the one chosen before.
    category_var_.set(first_or_empty(expense_categories_repo::list_active()));
    return;
  }
  // Stored first, so that the reload reads the list after the addition. If this throws, the field
  // still holds the add entry, which _save() refuses.
  expense_categories_repo::add_category(name);
  _reload_categories(name);
}

// Puts `selected` in the field without checking that the new list contains it.
void ExpensesScreen::_reload_categories(const std::string& selected) {
  category_combo_.configure("-values", category_values(expense_categories_repo::list_active()));
  category_var_.set(selected);
}

// Checks date, category and amount in that order. The first failure shows its message and returns
// before anything is stored or cleared.
void ExpensesScreen::_save() {
  const std::string category = text::strip(category_var_.field_text());
  const std::string date = text::strip(date_var_.field_text());
  const auto invalid = [this](const char* message) { tk::show_error(content(), "Invalid input", message); };
  if (date.empty()) return invalid("Enter a date.");
  const std::optional<std::string> iso_date = dates::parse_date(date);
  if (!iso_date) return invalid(dates::INVALID_DATE_MESSAGE);
  if (category.empty() || category == ADD_NEW_CATEGORY) return invalid("Choose a category.");

  const std::string amount_text = amount_var_.field_text();
  // A blank amount stays 0 and gets "Enter an amount." below, while text that does not parse gets
  // the message about a number.
  double amount = 0;
  if (!amount_text.empty()) {
    const std::optional<double> parsed = parse_float(amount_text);
    if (!parsed) return invalid("Enter the amount as a number.");
    amount = *parsed;
  }
  // Written as a negation so that NaN is refused along with 0 and -5: every comparison with NaN is
  // false.
  if (!(amount > 0)) return invalid("Enter an amount.");
  if (const auto problem = money::form_amount_problem(amount, "The amount")) return invalid(problem->c_str());

  const std::string note = text::strip(note_var_.field_text());
  expenses_repo::create_expense(*iso_date, category, amount, text::null_if_empty(note));
  // Cleared only once the expense is stored. Date and category stay for the next entry, and so
  // does the search text, which also filters the reload.
  amount_var_.set("");
  note_var_.set("");
  _refresh();
}

void ExpensesScreen::_refresh() {
  // Emptied before the store is read, so a failing list_all() leaves no old rows on show.
  clear_table(tree_, row_ids_);
  for (const database::Row& row : expenses_repo::list_all(expenses_repo::DEFAULT_LIST_LIMIT, search_var_.get())) {
    // The cells follow the column order set in _build(). NULL texts show as blanks; the amount
    // goes to money_cell() as the raw column.
    insert_row(tree_, row_ids_,
               {row.text("date").value_or(""), row.text("category").value_or(""), money_cell(row["amount"]),
                row.text("note").value_or("")},
               row.text("id"));
  }
}

void ExpensesScreen::_delete_selected() {
  const std::optional<std::string> id = confirmed_selection(
      tree_, row_ids_, {"Select an expense", "Select an expense first.", "Delete this expense?"});
  // Without an id nothing is deleted and the table is left as it is.
  if (!id) return;
  expenses_repo::delete_expense(*id);
  _refresh();
}

}  // namespace app::ui
