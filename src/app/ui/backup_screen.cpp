/*
 * Lets the user choose what goes into a password-protected zip of the local data and writes it on
 * a detached worker. _export() checks the input and asks for a path, _start_export() launches the
 * job, and progress and outcome return to the GUI thread as posts guarded by alive_. A non-null
 * control_ marks a running export: it is set at the start, blocks a second one and is cleared in
 * _handle_result(). Screen and worker share that ExportControl, which carries the cancel flag, the
 * temporary files and the finished signal. When the frame is destroyed, _abandon_export() uses it
 * to stop the job and waits briefly for its end.
 */
#include "app/ui/backup_screen.h"

#include <chrono>
#include <exception>
#include <utility>

#include "app/ui/app_services.h"
#include "app/ui/busy_worker.h"
#include "app/ui/number_input.h"
#include "app/ui/styles.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/dispatcher.h"
#include "app/ui/tk/file_dialogs.h"
#include "app/ui/tk/text_fit.h"

namespace app::ui {

using tk::Widget;

namespace {

constexpr const char* kNote =
    "Saves a password-protected .zip of this PC's local data — never uploaded anywhere. Open it later in "
    "7-Zip using the same password.";

// Width of the status line, in pixels.
constexpr int kStatusWrap = 560;

// How long a closing window waits for a running export to stop and clean up.
constexpr std::chrono::seconds kAbandonGrace{3};

// Gives errors caught on this screen the same shape as those export_backup returns, so
// _handle_result() is the single place that shows an outcome.
backup::BackupResult failed(std::string message) {
  backup::BackupResult result;
  result.error = std::move(message);
  return result;
}

}  // namespace

BackupScreen::BackupScreen(const Widget& parent) : ScrollableFrame(parent, {"-padding", 12}) {
  _build();
  destroy_cmd_ = tk::Command([this](const std::vector<tk::Obj>&) { _abandon_export(); }, "backup: closing");
  frame().bind("<Destroy>", destroy_cmd_);
}

void BackupScreen::_build() {
  Widget::create("ttk::label", content(), "-text", "Export Backup", "-font", styles::font(14, true))
      .pack("-anchor", "w", "-pady", tk::list(0, 4));
  Widget::create("ttk::label", content(), "-text", kNote, "-style", "Muted.TLabel", "-wraplength", 560, "-justify",
                 "left")
      .pack("-anchor", "w", "-pady", tk::list(0, 16));

  const Widget scope = Widget::create("ttk::labelframe", content(), "-text", "What to include", "-padding", 12);
  scope.pack("-fill", "x", "-pady", tk::list(0, 12));
  scope_cmd_ = tk::Command([this](const std::vector<tk::Obj>&) { _update_scope_state(); }, "backup: scope");
  Widget::create("ttk::radiobutton", scope, "-text", "Everything (full backup)", "-variable", scope_var_.name(),
                 "-value", "full", "-command", scope_cmd_.name())
      .pack("-anchor", "w");
  Widget::create("ttk::radiobutton", scope, "-text", "Custom — choose what to include", "-variable", scope_var_.name(),
                 "-value", "custom", "-command", scope_cmd_.name())
      .pack("-anchor", "w", "-pady", tk::list(4, 8));
  // The order here affects the display alone, as _scope() reads the variables by name. The on
  // value "1" set below is what _scope() compares with, so the two must change together.
  const std::pair<const char*, const tk::StringVar*> ticks[] = {
      {"Database (customers, invoices, payments, expenses)", &include_db_var_},
      {"Invoice attachments (payment/LC slips, etc.)", &include_attachments_var_},
      {"Logo & signature images", &include_branding_var_},
  };
  for (const auto& [text, var] : ticks) {
    const Widget tick = Widget::create("ttk::checkbutton", scope, "-text", text, "-variable", var->name(), "-onvalue",
                                       "1", "-offvalue", "0");
    tick.pack("-anchor", "w", "-padx", tk::list(20, 0));
    checkboxes_.push_back(tick);
  }
  // The radio buttons run this command on a click, so the first state has to be set by hand.
  _update_scope_state();

  const Widget secret =
      Widget::create("ttk::labelframe", content(), "-text", "Password protect this backup", "-padding", 12);
  secret.pack("-fill", "x", "-pady", tk::list(0, 12));
  Widget::create("ttk::label", secret, "-text", "Password").pack("-anchor", "w");
  Widget::create("ttk::entry", secret, "-textvariable", password_var_.name(), "-show", "•")
      .pack("-fill", "x", "-pady", tk::list(2, 8));
  Widget::create("ttk::label", secret, "-text", "Confirm Password").pack("-anchor", "w");
  Widget::create("ttk::entry", secret, "-textvariable", confirm_var_.name(), "-show", "•")
      .pack("-fill", "x", "-pady", tk::list(2, 0));
  Widget::create("ttk::label", secret, "-text",
                 "Keep this password somewhere safe — there is no way to recover the backup without it.", "-style",
                 "Muted.TLabel", "-wraplength", 520, "-justify", "left")
      .pack("-anchor", "w", "-pady", tk::list(8, 0));

  export_cmd_ = tk::Command([this](const std::vector<tk::Obj>&) { _export(); }, "backup: export");
  export_button_ = Widget::create("ttk::button", content(), "-text", "Export Backup...", "-style", "Brand.TButton",
                                  "-command", export_cmd_.name());
  export_button_.pack("-anchor", "w", "-pady", tk::list(4, 0));
  // The font is set on the label itself because _set_status() reads it back with cget to measure
  // the text.
  status_label_ = Widget::create("ttk::label", content(), "-text", "", "-style", "Muted.TLabel", "-wraplength",
                                 kStatusWrap, "-justify", "left", "-font", styles::font(10));
  status_label_.pack("-anchor", "w", "-pady", tk::list(8, 0));
}

// Disabled boxes keep their ticks, so switching to the full backup and back to custom restores the
// earlier choice.
void BackupScreen::_update_scope_state() {
  const char* state = scope_var_.get() == "custom" ? "normal" : "disabled";
  for (const Widget& tick : checkboxes_) tick.configure("-state", state);
}

// The full backup ignores the ticks. With ticks 1, 0, 0, "full" gives {true, true, true} and
// "custom" gives {true, false, false}, in the order database, attachments, branding.
backup::BackupScope BackupScreen::_scope() const {
  if (scope_var_.get() == "full") return {true, true, true};
  return {include_db_var_.get() == "1", include_attachments_var_.get() == "1", include_branding_var_.get() == "1"};
}

void BackupScreen::_export() {
  // The button is disabled during an export; this also stops a call that arrives another way.
  if (control_) return;
  // Read once, before the save dialog opens, so the password that was compared is the one used
  // even if the fields change meanwhile.
  const std::string password = password_var_.get();
  const std::string confirm = confirm_var_.get();
  if (password.empty()) {
    tk::show_error(frame(), "Invalid input", "Enter a password.");
    return;
  }
  if (confirm != password) {
    tk::show_error(frame(), "Invalid input", "Passwords do not match.");
    return;
  }
  const backup::BackupScope scope = _scope();
  const std::optional<std::string> path =
      tk::ask_save_file(frame(), {.title = "Save Backup As",
                                  .filetypes = {{"Zip archive", {"*.zip"}}},
                                  .initialfile = "halvory-tarnlow-backup-" + today_iso() + ".zip",
                                  .defaultextension = ".zip",
                                  .initialdir = tk::home_folder()});
  // The user cancelled; nothing has been changed yet, so there is nothing to undo.
  if (!path) return;
  _start_export(*path, password, scope);
}

void BackupScreen::_start_export(const std::string& path, const std::string& password,
                                 const backup::BackupScope& scope) {
  // Shared ownership lets the worker go on using the control after _handle_result() has reset
  // control_ or the screen has been deleted.
  auto control = std::make_shared<ExportControl>();
  control_ = control;
  // Done before the worker starts, because a failed start calls _handle_result() directly, and
  // that must come last to enable the button again.
  export_button_.configure("-state", "disabled");
  _set_status("Exporting backup...");
  const std::weak_ptr<char> alive = alive_.watch();
  backup::ExportOptions options;
  // Called during the export on the worker's side, so it touches no widget and posts the numbers
  // instead. The guard is there to drop the post once the screen is gone.
  options.on_progress = [this, alive](int done, int total) {
    tk::post_guarded(alive, [this, done, total] { _show_progress(done, total); });
  };
  options.cancelled = [control] { return control->cancel.load(); };
  // The same files object is held by the screen, which lets _abandon_export() discard the
  // temporary files while the export is still busy.
  options.files = control->files;
  // Captures copies of the path, password, scope and options; `this` is used inside posted
  // functions alone, since the screen may go before the job ends.
  auto job = [this, alive, path, password, scope, options, control] {
    // The archive's encoder threads are made by this one and inherit its lower priority, so
    // the GUI thread keeps its share of the processor while all cores compress.
    lower_worker_priority();
    backup::BackupResult result;
    try {
      result = backup::export_backup(path, password, scope, options);
    } catch (const std::exception& e) {
      // The data folder could not be made, or a clean-up failed: still an outcome to show.
      result = failed(std::string("Failed to create backup: ") + e.what());
    } catch (...) {
      result = failed("Failed to create backup: unknown error");
    }
    {
      // Set under the mutex, so the change cannot fall between the waiter's test of the flag and
      // its going to sleep, which would lose the wake-up.
      const std::lock_guard lock(control->mutex);
      control->finished = true;
    }
    // A closing screen blocks the GUI thread in its wait, where a posted result could not run; the
    // condition variable is what reaches it.
    control->finished_cv.notify_all();
    tk::post_guarded(alive, [this, result] { _handle_result(result); });
  };
  try {
    start_detached_worker(std::move(job));
  } catch (const std::exception& e) {
    // No worker was started, so no post will come. This is still the GUI thread, and the direct
    // call clears control_ and enables the button.
    _handle_result(failed(std::string("Failed to create backup: ") + e.what()));
  }
}

void BackupScreen::_show_progress(int done, int total) {
  // A progress report handled after the outcome must not overwrite it. With done 3 and total 12
  // the line reads "Exporting backup... 3 of 12 files".
  if (!control_) return;
  _set_status("Exporting backup... " + std::to_string(done) + " of " + std::to_string(total) + " files");
}

void BackupScreen::_handle_result(const backup::BackupResult& result) {
  // Cleared for success and failure alike, or _export() would go on refusing to start.
  control_.reset();
  export_button_.configure("-state", "normal");
  if (result.ok) {
    _set_status("Backup saved: " + result.saved_path.value_or("") + " (" + std::to_string(result.file_count) +
                " file(s)).");
    // Emptied after a success; a failed export keeps both fields, so the user can try again
    // without retyping.
    password_var_.set("");
    confirm_var_.set("");
  } else {
    const std::string error = result.error.value_or("");
    _set_status(error.empty() ? "Backup failed." : error);
  }
  // The outcome is the last thing on the page: a window too low for it scrolls to it.
  see(status_label_);
}

// The screen is going away (the window closes): the export's temporary files go now, whatever
// it is doing, and it stops at its next file. One that takes longer than the grace period is
// left to the process's end.
void BackupScreen::_abandon_export() {
  if (!control_) return;
  // Raised before the files are discarded, so the worker has already been told to stop when they
  // disappear.
  control_->cancel = true;
  control_->files->discard();
  std::unique_lock lock(control_->mutex);
  // The wait releases the mutex, so the worker can set finished. Testing the flag also covers a
  // worker that ended before the wait began, which then returns at once, and spurious wake-ups.
  control_->finished_cv.wait_for(lock, kAbandonGrace, [&] { return control_->finished; });
}

void BackupScreen::_set_status(const std::string& text) {
  // Wrapped here at spaces and folder separators, so a saved path never breaks inside a name.
  status_label_.configure("-text", tk::wrap_at_breaks(text, status_label_.cget("-font"), kStatusWrap));
}

}  // namespace app::ui
