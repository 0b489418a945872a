#pragma once
// The "Services" tab: the catalogue of billable services that bills are made from. The form
// "Add Service" (name, optional default price), a search, the list and "Remove Selected
// Service". A removed service is hidden, not deleted. A failing store call ends the action
// with its error shown by the toolkit; the form keeps what was typed.

#include "app/ui/record_table.h"
#include "app/ui/scrollable.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/variable.h"

namespace app::ui {

class ServicesScreen : public ScrollableFrame {
 public:
  // Builds the tab and loads the list.
  explicit ServicesScreen(const tk::Widget& parent);

  // Reloads the list with the search text exactly as typed.
  void _refresh();

  tk::StringVar& name_var() { return name_var_; }
  tk::StringVar& price_var() { return price_var_; }
  tk::StringVar& search_var() { return search_var_; }
  const tk::Widget& tree() const { return tree_; }
  const RowIds& row_ids() const { return row_ids_; }

 private:
  void _build();
  void _save();
  void _delete_selected();

  RowIds row_ids_;
  tk::FieldVar name_var_;
  tk::FieldVar price_var_;
  tk::StringVar search_var_;
  tk::Widget tree_;
  tk::Command save_cmd_;
  tk::Command search_cmd_;
  tk::Command delete_cmd_;
};

}  // namespace app::ui
