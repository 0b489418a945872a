#pragma once
// The "Customer Files" tab: either the list view (the "Create New Customer File" form, a
// search box and the table of customers with their bill counts and dues) or the file view
// (one CustomerDetailScreen), in the same place.
//
// The table is read from the stores at every reload: one grouped query gives the customers
// with their counts and dues. With tens of thousands of customers that query alone takes longer
// than the window may stand still, so it runs on a worker thread (which reads through a
// connection of its own, app/db/database.h) and the rows go into the table from the event
// loop (TableFiller). Reloads never queue up: one query runs at a time, a reload asked for
// meanwhile runs once it ends with the search text of that moment, and a result that is no
// longer the latest is dropped unseen. A key in the search box that leaves the text as it was
// does nothing.
//
// Store errors are shown in an error box (through the handler error report); nothing typed is
// cleared then. GUI thread only, apart from the query.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/db/repositories/customers.h"
#include "app/ui/customer_detail_screen.h"
#include "app/ui/record_table.h"
#include "app/ui/scrollable.h"
#include "app/ui/tk/lifetime.h"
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
  // Reloads the table with the search text as typed (see the top of this file): the table
  // changes once the query's rows come back, from the event loop.
  void _refresh_list();
  // A key released in the search box: a reload when the text differs from the one last
  // asked for, nothing otherwise.
  void _on_search_key();
  // True while a reload has not finished: its query runs or rows remain to be inserted.
  bool list_loading() const { return query_running_ || (filler_ && filler_->busy()); }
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

  tk::FieldVar name_var;
  tk::FieldVar mobile_var;
  tk::FieldVar email_var;
  tk::FieldVar company_var;
  tk::FieldVar address_var;
  tk::FieldVar code_var;
  tk::StringVar search_var;

 private:
  void _build();
  void _build_list(const tk::Widget& parent);
  void _inline_field(const tk::Widget& parent, const std::string& label, const tk::StringVar& var, int width = 1);
  using Listed = std::vector<customers_repo::ListedCustomer>;
  // Runs the query for `search` on a worker; its outcome comes back to _query_done.
  void _start_query(const std::string& search);
  void _query_done(const std::shared_ptr<const Listed>& rows, const std::exception_ptr& error);
  // Empties the table and fills it with `rows`.
  void _show_rows(const std::shared_ptr<const Listed>& rows);
  // Inserts one customer's row at `position`; returns the new item.
  std::string _insert_listed(const customers_repo::ListedCustomer& listed, std::size_t position);

  tk::Widget frame_;
  std::unique_ptr<ScrollableFrame> list_container_;
  tk::Widget detail_container_;
  tk::Widget tree_;
  std::unique_ptr<CustomerDetailScreen> detail_owner_;  // the file in the detail container, shown or hidden
  CustomerDetailScreen* _current_detail_screen = nullptr;
  std::unordered_map<std::string, std::string> _row_ids;
  std::optional<std::string> asked_search_;  // the search text of the last reload asked for
  bool query_running_ = false;
  bool reload_waiting_ = false;  // a reload was asked for while the query ran
  std::shared_ptr<const Listed> filling_rows_;  // the rows the filler inserts
  std::unique_ptr<TableFiller> filler_;  // of tree_
  tk::Command create_cmd_;
  tk::Command search_cmd_;
  tk::Command open_cmd_;
  tk::Alive alive_;  // last: a query's outcome arriving after the screen is gone is dropped
};

}  // namespace app::ui
