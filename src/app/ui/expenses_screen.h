#pragma once
// The "Daily Expenses" tab. Placeholder page until the screen is built.

#include "app/ui/scrollable.h"

namespace app::ui {

class ExpensesScreen : public ScrollableFrame {
 public:
  explicit ExpensesScreen(const tk::Widget& parent);
  // Reloads the expense list.
  void _refresh();
};

}  // namespace app::ui
