#pragma once
// The "Monthly Report" tab. Placeholder page until the screen is built.

#include "app/ui/scrollable.h"

namespace app::ui {

class ReportsScreen : public ScrollableFrame {
 public:
  explicit ReportsScreen(const tk::Widget& parent);
};

}  // namespace app::ui
