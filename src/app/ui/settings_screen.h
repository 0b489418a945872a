#pragma once
// The "Settings" tab. Placeholder page until the screen is built.

#include "app/ui/scrollable.h"

namespace app::ui {

class SettingsScreen : public ScrollableFrame {
 public:
  explicit SettingsScreen(const tk::Widget& parent);
  // Re-reads the company profile and the branding and printing settings.
  void refresh();
};

}  // namespace app::ui
