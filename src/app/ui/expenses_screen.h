#pragma once
// The "Daily Expenses" tab: the form "Add Daily Expense" (date, category, amount, notes), a
// search, the list of the newest expenses and "Delete Selected Expense".
//
// Categories are names only; the combobox lists the active ones in name order followed by
// "+ Add new category...", which asks for a new name (that text itself is refused). The date
// must be a real one in a form dates::parse_date takes and is stored as YYYY-MM-DD; the amount
// as parsed: a finite number above 0. A failing store call
// ends the action with its error shown by the toolkit; the form keeps what was typed.

#include <string>

#include "app/ui/record_table.h"
#include "app/ui/scrollable.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/variable.h"

namespace app::ui {

// The last entry of the category list; never saved as a category.
inline constexpr const char* ADD_NEW_CATEGORY = "+ Add new category...";
// Shown when that text is typed as a new category's name: the list could never offer it.
inline constexpr const char* RESERVED_CATEGORY_MESSAGE =
    "\"+ Add new category...\" is the list's own entry and cannot be a category name. Enter another name.";

class ExpensesScreen : public ScrollableFrame {
 public:
  // Builds the tab (reading the categories, which seeds the defaults into an empty store) and
  // loads the list.
  explicit ExpensesScreen(const tk::Widget& parent);

  // Reloads the list from the store with the search text exactly as typed (at most 500 rows,
  // newest date text first).
  void _refresh();

  tk::StringVar& date_var() { return date_var_; }
  tk::StringVar& category_var() { return category_var_; }
  tk::StringVar& amount_var() { return amount_var_; }
  tk::StringVar& note_var() { return note_var_; }
  tk::StringVar& search_var() { return search_var_; }
  const tk::Widget& category_combo() const { return category_combo_; }
  const tk::Widget& tree() const { return tree_; }
  const RowIds& row_ids() const { return row_ids_; }

 private:
  void _build();
  void _build_form();
  void _on_category_selected();
  void _reload_categories(const std::string& selected);
  void _save();
  void _delete_selected();

  RowIds row_ids_;
  tk::FieldVar date_var_;
  tk::FieldVar category_var_;
  tk::FieldVar amount_var_;
  tk::FieldVar note_var_;
  tk::StringVar search_var_;
  tk::Widget category_combo_;
  tk::Widget tree_;
  tk::Command category_cmd_;
  tk::Command save_cmd_;
  tk::Command search_cmd_;
  tk::Command delete_cmd_;
};

}  // namespace app::ui
