#include "app/ui/backup_screen.h"

#include "app/ui/placeholder_page.h"

namespace app::ui {

BackupScreen::BackupScreen(const tk::Widget& parent) : ScrollableFrame(parent, {"-padding", 12}) {
  build_placeholder_page(content(), "Backup", "Encrypted backups of your data will be made here.");
}

}  // namespace app::ui
