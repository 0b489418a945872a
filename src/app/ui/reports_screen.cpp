#include "app/ui/reports_screen.h"

#include "app/ui/placeholder_page.h"

namespace app::ui {

ReportsScreen::ReportsScreen(const tk::Widget& parent) : ScrollableFrame(parent, {"-padding", 12}) {
  build_placeholder_page(content(), "Monthly Report", "Monthly income and expense reports will be made here.");
}

}  // namespace app::ui
