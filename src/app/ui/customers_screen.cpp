#include "app/ui/customers_screen.h"

#include "app/ui/placeholder_page.h"

namespace app::ui {

CustomersScreen::CustomersScreen(const tk::Widget& parent) {
  frame_ = tk::Widget::create("ttk::frame", parent, "-padding", 12);
  list_container_ = std::make_unique<ScrollableFrame>(frame_);
  detail_container_ = tk::Widget::create("ttk::frame", frame_);
  build_placeholder_page(list_container_->content(), "Customer Files",
                         "Customer files, invoices and payments will be kept here.");
  _show_list();
}

void CustomersScreen::_refresh_list() {}

void CustomersScreen::refresh_current() {
  if (list_view_showing()) _refresh_list();
}

void CustomersScreen::_open_customer(const std::string& customer_id) {
  list_container_->frame().pack_forget();
  detail_container_.destroy_children();
  current_customer_id_ = customer_id;
  build_placeholder_page(detail_container_, "Customer File", "");
  detail_container_.pack("-fill", "both", "-expand", 1);
}

void CustomersScreen::_show_list() {
  current_customer_id_.clear();
  detail_container_.pack_forget();
  list_container_->frame().pack("-fill", "both", "-expand", 1);
  _refresh_list();
}

}  // namespace app::ui
