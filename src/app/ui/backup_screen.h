#pragma once
// The "Backup" tab. Placeholder page until the screen is built.

#include "app/ui/scrollable.h"

namespace app::ui {

class BackupScreen : public ScrollableFrame {
 public:
  explicit BackupScreen(const tk::Widget& parent);
};

}  // namespace app::ui
