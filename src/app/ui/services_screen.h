#pragma once
// The "Services" tab. Placeholder page until the screen is built.

#include "app/ui/scrollable.h"

namespace app::ui {

class ServicesScreen : public ScrollableFrame {
 public:
  explicit ServicesScreen(const tk::Widget& parent);
};

}  // namespace app::ui
