#include "app/ui/services_screen.h"

#include "app/ui/placeholder_page.h"

namespace app::ui {

ServicesScreen::ServicesScreen(const tk::Widget& parent) : ScrollableFrame(parent, {"-padding", 12}) {
  build_placeholder_page(content(), "Services", "The service catalogue will be shown here.");
}

}  // namespace app::ui
