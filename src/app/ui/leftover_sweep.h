#pragma once
// What a killed run left in the data folder goes at the next start: the temporary logo,
// signature and letterhead copies, half-saved PDFs, partial attachment copies (settled by their
// rows), and backup work folders with their partial archives. Only names of our own temporary forms are
// touched, and only those written before this run began; a backup work folder whose lock the
// killed process has not yet let go is looked at again later in the run.

#include <filesystem>
#include <memory>
#include <string>

#include "app/ui/tk/command.h"

namespace app::ui {

// Removes now every temporary or partial file of the branding, custom_layout, documents and
// attachments folders that a killed run left and that was written before `older_than`, and what killed
// backup exports left (backup::remove_export_leftovers). Returns the number of backup work
// folders still locked. Never throws; any thread.
int remove_leftovers(std::filesystem::file_time_type older_than);

// The start-up sweep, owned by the run: the backup exports' leftovers go at once; the other
// folders are swept on a worker (start_detached_worker), so start-up does not wait for the
// walk. While backup work folders stay locked, a Tk timer looks again every `retry_ms`, at most
// `max_retries` times. Destroying it stops the timer. GUI thread, with Tk started.
class LeftoverSweep {
 public:
  static constexpr int kRetryMs = 5000;
  static constexpr int kMaxRetries = 24;

  explicit LeftoverSweep(int retry_ms = kRetryMs, int max_retries = kMaxRetries);
  ~LeftoverSweep();
  LeftoverSweep(const LeftoverSweep&) = delete;
  LeftoverSweep& operator=(const LeftoverSweep&) = delete;

  // True while a later look is due (tests).
  bool retrying() const { return !timer_id_.empty(); }

 private:
  void look_again();
  void schedule_if_locked(int locked);

  int retry_ms_;
  int retries_left_;
  std::string timer_id_;
  tk::Command retry_cmd_;
};

// Starts the sweep of the run (see LeftoverSweep).
std::unique_ptr<LeftoverSweep> start_leftover_sweep();

}  // namespace app::ui
