#pragma once
// The "Backup" tab: what to include (everything, or the ticked parts), a password typed twice,
// and "Export Backup..." which asks where to save the archive and writes it.
//
// The archive is written on a worker thread (start_detached_worker): the button is disabled and
// the status line counts the files while it runs, the window stays responsive, and the outcome
// is posted back to the GUI thread. The worker never touches Tk. When the screen is destroyed
// during an export (the window closes), the export's temporary files (the database copy and the
// partial archive) are removed at once and the export is told to stop; it is given a moment to
// end, and the process may then end with it still running. Either way nothing is left under the
// chosen name: the archive is renamed into place only on success, and never after a discard.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/backup.h"
#include "app/ui/scrollable.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/variable.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

class BackupScreen : public ScrollableFrame {
 public:
  explicit BackupScreen(const tk::Widget& parent);

  // Enables the three ticks in "custom" mode and disables them otherwise; never changes them.
  void _update_scope_state();
  // The button's command: checks the passwords, asks for the file and starts the export.
  void _export();

  // For tests.
  tk::StringVar& scope_var() { return scope_var_; }
  tk::StringVar& password_var() { return password_var_; }
  tk::StringVar& confirm_var() { return confirm_var_; }
  const std::vector<tk::Widget>& checkboxes() const { return checkboxes_; }
  const tk::Widget& export_button() const { return export_button_; }
  const tk::Widget& status_label() const { return status_label_; }
  bool export_running() const { return control_ != nullptr; }

 private:
  void _build();
  backup::BackupScope _scope() const;
  void _start_export(const std::string& path, const std::string& password, const backup::BackupScope& scope);
  void _show_progress(int done, int total);
  void _handle_result(const backup::BackupResult& result);
  void _set_status(const std::string& text);
  void _abandon_export();

  // Shared by the screen and its export's worker.
  struct ExportControl {
    std::atomic<bool> cancel{false};
    std::shared_ptr<backup::ExportFiles> files = std::make_shared<backup::ExportFiles>();
    std::mutex mutex;
    std::condition_variable finished_cv;
    bool finished = false;
  };

  tk::StringVar scope_var_{"full"};
  tk::StringVar include_db_var_{"1"};
  tk::StringVar include_attachments_var_{"1"};
  tk::StringVar include_branding_var_{"1"};
  tk::StringVar password_var_;
  tk::StringVar confirm_var_;
  std::vector<tk::Widget> checkboxes_;
  tk::Widget export_button_;
  tk::Widget status_label_;
  tk::Command scope_cmd_;
  tk::Command export_cmd_;
  tk::Command destroy_cmd_;
  std::shared_ptr<ExportControl> control_;  // while an export runs
  tk::Alive alive_;
};

}  // namespace app::ui
