#pragma once
// The "Customer Files" tab: the customer list or one open customer file. Placeholder views
// until the screen is built; the list/file switching and the reload entry points are final.

#include <memory>
#include <string>

#include "app/ui/scrollable.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

class CustomersScreen {
 public:
  explicit CustomersScreen(const tk::Widget& parent);
  CustomersScreen(const CustomersScreen&) = delete;
  CustomersScreen& operator=(const CustomersScreen&) = delete;

  const tk::Widget& frame() const { return frame_; }

  // True while the list view shows (no customer file open). Kept as explicit state: Tk has
  // not mapped the list yet while a tab-change handler runs.
  bool list_view_showing() const { return current_customer_id_.empty(); }

  // Reloads the customer list.
  void _refresh_list();
  // Reloads what is showing; an open file whose customer is gone gives way to the list.
  void refresh_current();
  // Swaps in the file view of one customer / back to the list (which is reloaded).
  void _open_customer(const std::string& customer_id);
  void _show_list();

 private:
  tk::Widget frame_;
  std::unique_ptr<ScrollableFrame> list_container_;
  tk::Widget detail_container_;
  std::string current_customer_id_;
};

}  // namespace app::ui
