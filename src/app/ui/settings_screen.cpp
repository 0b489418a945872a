#include "app/ui/settings_screen.h"

#include "app/ui/placeholder_page.h"

namespace app::ui {

SettingsScreen::SettingsScreen(const tk::Widget& parent) : ScrollableFrame(parent, {"-padding", 12}) {
  build_placeholder_page(content(), "Settings",
                         "The company profile, logo, signature and invoice colours will be shown here.");
  refresh();
}

void SettingsScreen::refresh() {}

}  // namespace app::ui
