#pragma once
// The "Customer Files" tab: either the list view (the "Create New Customer File" form, a
// search box and the table of customers with their bill counts and dues) or the file view
// (one CustomerDetailScreen), in the same place.
//
// The table is read from the stores at every reload: one grouped query gives the customers
// with their counts and dues. Store errors propagate out of the handlers (which show them in
// an error box); nothing typed is cleared then. GUI thread only.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ui/customer_detail_screen.h"
#include "app/ui/scrollable.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/variable.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

class CustomersScreen {
 public:
  // Builds both views and shows the loaded list.
  explicit CustomersScreen(const tk::Widget& parent);
  ~CustomersScreen();
  CustomersScreen(const CustomersScreen&) = delete;
  CustomersScreen& operator=(const CustomersScreen&) = delete;

  const tk::Widget& frame() const { return frame_; }

  // True while the list view shows (no customer file open). Kept as explicit state: Tk has
  // not mapped the list yet while a tab-change handler runs.
  bool list_view_showing() const { return _current_detail_screen == nullptr; }

  // "Create Customer File": validates, stores, clears the form, reloads and opens the file.
  void _create_customer();
  // Reloads the table with the search text as typed.
  void _refresh_list();
  // Opens the customer of the topmost selected row; nothing without a selection.
  void _open_selected();
  // Swaps in the file view of one customer (the previous file is destroyed).
  void _open_customer(const std::string& customer_id);
  // Swaps the list view back in (the file is only hidden) and reloads it.
  void _show_list();
  // Reloads what is showing; an open file whose customer is gone gives way to the list.
  void refresh_current();

  // The open file, or null while the list shows.
  CustomerDetailScreen* current_detail_screen() const { return _current_detail_screen; }
  const tk::Widget& tree() const { return tree_; }
  const tk::Widget& detail_container() const { return detail_container_; }
  const ScrollableFrame& list_container() const { return *list_container_; }
  // Table item id -> customer id, refilled at every reload.
  const std::unordered_map<std::string, std::string>& row_ids() const { return _row_ids; }

  tk::StringVar name_var;
  tk::StringVar mobile_var;
  tk::StringVar email_var;
  tk::StringVar company_var;
  tk::StringVar address_var;
  tk::StringVar code_var;
  tk::StringVar search_var;

 private:
  void _build();
  void _build_list(const tk::Widget& parent);
  void _inline_field(const tk::Widget& parent, const std::string& label, const tk::StringVar& var, int width = 1);

  tk::Widget frame_;
  std::unique_ptr<ScrollableFrame> list_container_;
  tk::Widget detail_container_;
  tk::Widget tree_;
  std::unique_ptr<CustomerDetailScreen> detail_owner_;  // the file in the detail container, shown or hidden
  CustomerDetailScreen* _current_detail_screen = nullptr;
  std::unordered_map<std::string, std::string> _row_ids;
  tk::Command create_cmd_;
  tk::Command search_cmd_;
  tk::Command open_cmd_;
};

}  // namespace app::ui
