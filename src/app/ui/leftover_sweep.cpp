#include "app/ui/leftover_sweep.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/backup.h"
#include "app/custom_layout.h"
#include "app/db/repositories/invoice_attachments.h"
#include "app/printing/documents.h"
#include "app/ui/app_services.h"
#include "app/ui/settings_screen.h"
#include "app/ui/tk/interp.h"
#include "app/utils/file_io.h"

namespace app::ui {

namespace {

// The copies of the branding, letterhead and attachment folders; best effort.
void remove_file_leftovers(std::filesystem::file_time_type older_than) noexcept {
  try {
    remove_leftover_branding_copies(older_than);
    custom_layout::remove_leftover_copies(older_than);
    attachments_repo::remove_leftover_copies(older_than);
    // Saved PDFs are written beside their name and renamed over it.
    file_io::remove_stale_temps(
        printing::_documents_dir(),
        [](std::string_view target) { return target.size() > 4 && target.ends_with(".pdf"); }, older_than);
  } catch (...) {  // the data folder cannot be had: the leftovers wait for the next start
  }
}

}  // namespace

int remove_leftovers(std::filesystem::file_time_type older_than) {
  remove_file_leftovers(older_than);
  return backup::remove_export_leftovers();
}

LeftoverSweep::LeftoverSweep(int retry_ms, int max_retries) : retry_ms_(retry_ms), retries_left_(max_retries) {
  retry_cmd_ = tk::Command([this](const std::vector<tk::Obj>&) { look_again(); }, "leftover sweep");
  const auto started = std::filesystem::file_time_type::clock::now();
  schedule_if_locked(backup::remove_export_leftovers());
  try {
    start_detached_worker([started] { remove_file_leftovers(started); });
  } catch (...) {  // no thread: the leftovers wait for the next start
  }
}

LeftoverSweep::~LeftoverSweep() {
  if (!timer_id_.empty()) tk::call("after", "cancel", timer_id_);
}

void LeftoverSweep::look_again() {
  timer_id_.clear();
  schedule_if_locked(backup::remove_export_leftovers());
}

void LeftoverSweep::schedule_if_locked(int locked) {
  if (locked == 0 || retries_left_ <= 0) return;
  --retries_left_;
  timer_id_ = tk::call("after", retry_ms_, retry_cmd_.name()).str();
}

std::unique_ptr<LeftoverSweep> start_leftover_sweep() { return std::make_unique<LeftoverSweep>(); }

}  // namespace app::ui
