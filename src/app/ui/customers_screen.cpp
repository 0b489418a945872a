/*
 * Switches one frame between a searchable customer table with a creation form and the file of a
 * single customer. Both containers are built once; opening a file or going back only changes which
 * one is packed, and `_current_detail_screen` records which view shows. A reload goes from
 * `_refresh_list` through `_start_query` to a worker, back to the GUI thread in `_query_done`, and
 * on to `_show_rows`, which hands the rows to the filler. `query_running_`, `reload_waiting_` and
 * `asked_search_` are touched only on the GUI thread, so they need no lock.
 */
#include "app/ui/customers_screen.h"

#include "app/db/repositories/customers.h"
#include "app/ui/app_services.h"
#include "app/ui/busy_worker.h"
#include "app/ui/record_table.h"
#include "app/ui/tk/fitted_cells.h"
#include "app/ui/styles.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/dispatcher.h"
#include "app/utils/currency.h"
#include "app/utils/text.h"

namespace app::ui {

using tk::Widget;

// The order matters: `_show_list` packs the containers and its reload ends in `filler_`, both of
// which `_build` creates.
CustomersScreen::CustomersScreen(const Widget& parent) {
  frame_ = Widget::create("ttk::frame", parent, "-padding", 12);
  _build();
  _show_list();
}

CustomersScreen::~CustomersScreen() = default;

void CustomersScreen::_build() {
  list_container_ = std::make_unique<ScrollableFrame>(frame_);
  detail_container_ = Widget::create("ttk::frame", frame_);
  _build_list(list_container_->content());
}

void CustomersScreen::_inline_field(const Widget& parent, const std::string& label, const tk::StringVar& var,
                                    int width) {
  // `width` acts as a switch, not a size: Address passes 3 and stretches with the window, while
  // Customer Code passes 1 and keeps a fixed entry of 20 characters.
  const bool stretch = width > 1;
  const Widget field = Widget::create("ttk::frame", parent);
  field.pack("-side", "left", "-fill", "x", "-expand", stretch ? 1 : 0, "-padx", tk::list(0, 10));
  Widget::create("ttk::label", field, "-text", label).pack("-anchor", "w");
  if (stretch) {
    Widget::create("ttk::entry", field, "-textvariable", var.name()).pack("-fill", "x", "-anchor", "w");
  } else {
    Widget::create("ttk::entry", field, "-textvariable", var.name(), "-width", 20)
        .pack("-fill", "none", "-anchor", "w");
  }
}

void CustomersScreen::_build_list(const Widget& parent) {
  const Widget form = Widget::create("ttk::labelframe", parent, "-text", "Create New Customer File", "-padding", 12);
  form.pack("-fill", "x", "-pady", tk::list(0, 12));
  const Widget row1 = Widget::create("ttk::frame", form);
  row1.pack("-fill", "x");
  _inline_field(row1, "Name *", name_var);
  _inline_field(row1, "Mobile", mobile_var);
  const Widget row2 = Widget::create("ttk::frame", form);
  row2.pack("-fill", "x", "-pady", tk::list(8, 0));
  _inline_field(row2, "Email", email_var);
  _inline_field(row2, "Company", company_var);
  const Widget row3 = Widget::create("ttk::frame", form);
  row3.pack("-fill", "x", "-pady", tk::list(8, 0));
  _inline_field(row3, "Address", address_var, 3);
  _inline_field(row3, "Customer Code", code_var, 1);
  create_cmd_ = tk::Command([this](const std::vector<tk::Obj>&) { _create_customer(); }, "Create Customer File");
  Widget::create("ttk::button", form, "-text", "Create Customer File", "-style", "Brand.TButton", "-command",
                 create_cmd_.name())
      .pack("-anchor", "e", "-pady", tk::list(10, 0));

  const Widget search_row = Widget::create("ttk::frame", parent);
  search_row.pack("-fill", "x", "-pady", tk::list(0, 8));
  Widget::create("ttk::label", search_row, "-text", "Search").pack("-side", "left");
  const Widget search = Widget::create("ttk::entry", search_row, "-textvariable", search_var.name(), "-width", 30);
  search.pack("-side", "left", "-padx", tk::list(6, 0));
  search_cmd_ = tk::Command([this](const std::vector<tk::Obj>&) { _on_search_key(); }, "customer search");
  // Bound to the release, not the press: by then Tk has put the character into the entry, so
  // `search_var` already holds the new text.
  search.bind("<KeyRelease>", search_cmd_);

  const Table table = make_table(parent,
                                 {{"code", "Code", 90, "w"},
                                  {"name", "Name", 180, "w"},
                                  {"mobile", "Mobile", 120, "w"},
                                  {"company", "Company", 160, "w"},
                                  {"invoices", "Invoices", 80, "w"},
                                  {"due", "Due", styles::money_column_width(), "w"}},
                                 10);
  table.frame.pack("-fill", "both", "-expand", 1);
  tree_ = table.tree;
  filler_ = std::make_unique<TableFiller>(tree_);
  tree_("tag", "configure", "has_due", "-foreground", styles::RED_600);
  open_cmd_ = tk::Command([this](const std::vector<tk::Obj>&) { _open_selected(); }, "open customer");
  tree_.bind("<Double-1>", open_cmd_);

  Widget::create("ttk::button", parent, "-text", "Open (or double-click a row)", "-command", open_cmd_.name())
      .pack("-anchor", "w", "-pady", tk::list(8, 0));
}

// Both checks come before the write, and the fields are cleared only after `create_customer`
// returns, so a refused or failed save leaves the form as typed.
void CustomersScreen::_create_customer() {
  const std::string name = text::strip(name_var.field_text());
  if (name.empty()) {
    tk::show_error(frame_, "Invalid input", "Enter the customer's name.");
    return;
  }
  std::string code = text::strip(code_var.field_text());
  // A generated code passes through the same duplicate check as a typed one.
  if (code.empty()) code = customers_repo::next_customer_code();
  if (customers_repo::code_exists(code)) {
    tk::show_error(frame_, "Invalid input", "This customer code already exists.");
    return;
  }
  customers_repo::NewCustomer customer;
  customer.customer_code = code;
  customer.name = name;
  customer.mobile = text::null_if_empty(text::strip(mobile_var.field_text()));
  customer.email = text::null_if_empty(text::strip(email_var.field_text()));
  customer.company = text::null_if_empty(text::strip(company_var.field_text()));
  customer.address = text::null_if_empty(text::strip(address_var.field_text()));
  const std::string id = customers_repo::create_customer(customer);

  for (tk::StringVar* var : {&name_var, &mobile_var, &email_var, &company_var, &address_var, &code_var}) {
    var->set("");
  }
  _refresh_list();
  _open_customer(id);
}

void CustomersScreen::_refresh_list() {
  // Recorded even while a query runs, because `_query_done` takes the follow-up text from here.
  // Typing "a", "ab", "abc" during the query for "a" leads to one more query, for "abc"; "ab" is
  // skipped.
  asked_search_ = search_var.get();
  if (query_running_) {
    reload_waiting_ = true;
    return;
  }
  _start_query(*asked_search_);
}

void CustomersScreen::_on_search_key() {
  if (search_var.get() != asked_search_) _refresh_list();
}

void CustomersScreen::_start_query(const std::string& search) {
  query_running_ = true;
  reload_waiting_ = false;
  try {
    // The search text is captured by value because the worker outlives this call. The worker
    // leaves the screen's members alone and passes rows or exception back through the guarded
    // post.
    start_detached_worker([this, search, alive = alive_.watch()] {
      lower_worker_priority();
      std::shared_ptr<const Listed> rows;
      std::exception_ptr error;
      try {
        rows = std::make_shared<const Listed>(customers_repo::list_customers_with_totals(search));
      } catch (...) {
        error = std::current_exception();
      }
      tk::post_guarded(alive, [this, rows, error] { _query_done(rows, error); });
    });
  } catch (...) {
    // Without this reset a failed start would block the list for good: later reloads would see a
    // running query and only set `reload_waiting_`.
    query_running_ = false;
    throw;
  }
}

// The running flag drops first, so a reload is possible again even when the error is rethrown. A
// stale outcome is discarded along with its error, and a failed query leaves the rows already in
// the table.
void CustomersScreen::_query_done(const std::shared_ptr<const Listed>& rows, const std::exception_ptr& error) {
  query_running_ = false;
  // A reload asked for meanwhile makes this outcome stale: only the latest one is shown.
  if (reload_waiting_) {
    _start_query(asked_search_.value_or(""));
    return;
  }
  if (error) std::rethrow_exception(error);
  _show_rows(rows);
}

void CustomersScreen::_show_rows(const std::shared_ptr<const Listed>& rows) {
  _row_ids.clear();
  // The member keeps the result alive while the filler inserts rows from later event loop turns,
  // after this call has returned.
  filling_rows_ = rows;
  filler_->start(rows->size(), [this](std::size_t row, std::size_t position) {
    return _insert_listed((*filling_rows_)[row], position);
  });
}

std::string CustomersScreen::_insert_listed(const customers_repo::ListedCustomer& listed, std::size_t position) {
  // The cells must follow the column order given to `make_table`. The red tag starts above 0.009,
  // so a rounding remainder of 0.004 stays plain while a due of 0.01 is marked.
  const std::string item =
      add_row(tree_,
              {listed.customer_code.value_or(""), listed.name, listed.mobile.value_or(""),
               listed.company.value_or(""), std::to_string(listed.invoice_count),
               currency::format_bdt_on_screen(listed.due)},
              listed.due > 0.009 ? std::vector<tk::Obj>{"-tags", "has_due"} : std::vector<tk::Obj>{},
              static_cast<long long>(position));
  _row_ids.emplace(item, listed.id);
  return item;
}

void CustomersScreen::_open_selected() {
  const std::vector<tk::Obj> selection = tree_("selection").elements();
  if (selection.empty()) return;
  const auto it = _row_ids.find(selection.front().str());
  if (it == _row_ids.end()) return;
  _open_customer(it->second);
}

void CustomersScreen::_open_customer(const std::string& customer_id) {
  list_container_->frame().pack_forget();
  // Cleared before the old file is disposed of, so the raw pointer never refers to a screen that
  // is gone.
  _current_detail_screen = nullptr;
  if (detail_owner_) tk::dispose(std::move(detail_owner_));
  detail_container_.destroy_children();
  detail_owner_ = std::make_unique<CustomerDetailScreen>(detail_container_, customer_id, [this] { _show_list(); });
  _current_detail_screen = detail_owner_.get();
  _current_detail_screen->frame().pack("-fill", "both", "-expand", 1);
  detail_container_.pack("-fill", "both", "-expand", 1);
}

// Also runs as the file's `on_back`, called from that file's own button. Hiding it keeps the
// screen alive while its handler is still running; `detail_owner_` holds it until the next file
// opens.
void CustomersScreen::_show_list() {
  _current_detail_screen = nullptr;
  detail_container_.pack_forget();
  list_container_->frame().pack("-fill", "both", "-expand", 1);
  _refresh_list();
}

void CustomersScreen::refresh_current() {
  if (list_view_showing()) {
    _refresh_list();
    return;
  }
  // Checked first because the customer may have been deleted since the file was opened.
  if (!customers_repo::get_by_id(_current_detail_screen->customer_id)) {
    _show_list();
    return;
  }
  _current_detail_screen->_refresh();
}

}  // namespace app::ui
