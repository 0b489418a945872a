#include "app/ui/expenses_screen.h"

#include "app/ui/placeholder_page.h"

namespace app::ui {

ExpensesScreen::ExpensesScreen(const tk::Widget& parent) : ScrollableFrame(parent, {"-padding", 12}) {
  build_placeholder_page(content(), "Daily Expenses", "Daily expenses by category will be kept here.");
  _refresh();
}

void ExpensesScreen::_refresh() {}

}  // namespace app::ui
