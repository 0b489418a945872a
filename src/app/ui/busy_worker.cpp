#include "app/ui/busy_worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <utility>

#include "app/ui/app_services.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/dispatcher.h"

namespace app::ui {

namespace {

// Niceness of the work and of the threads it starts (0 normal, 19 lowest): drawing a bill
// encodes its pages on every core, and the window must keep its share of the processor.
constexpr int kWorkNice = 10;

std::atomic<int>& work_nice() {
  static std::atomic<int> nice{kWorkNice};
  return nice;
}

}  // namespace

void lower_worker_priority() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), work_nice().load());
}

void set_worker_nice_for_testing(int nice) { work_nice() = nice; }

BusyWorker::~BusyWorker() {
  if (!control_) return;
  control_->cancelled = true;
  tk::end_busy(button_);
}

bool BusyWorker::start(const tk::Widget& button, Work work) {
  if (control_ || !tk::begin_busy(button)) return false;
  control_ = std::make_shared<Control>();
  button_ = button.path();
  const std::weak_ptr<char> alive = alive_.watch();
  auto job = [this, alive, control = control_, work = std::move(work)] {
    lower_worker_priority();
    Done done;
    std::exception_ptr failure;
    try {
      done = work(control->cancelled);
    } catch (...) {
      failure = std::current_exception();
    }
    // `this` is used only on the GUI thread, and only while the BusyWorker lives.
    tk::post_guarded(alive, [this, done = std::move(done), failure] {
      finish();
      // The owner's window has closed (the button went with it) and the owner only waits for
      // its clean-up: there is nothing left to show the outcome in.
      if (!tk::Widget(button_).exists()) return;
      if (failure) std::rethrow_exception(failure);
      if (done) done();
    });
  };
  try {
    start_detached_worker(std::move(job));
  } catch (...) {
    finish();
    throw;
  }
  return true;
}

void BusyWorker::finish() {
  control_.reset();
  tk::end_busy(button_);
}

}  // namespace app::ui
