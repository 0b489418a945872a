#include "app/ui/tk/lifetime.h"

#include <tcl.h>

#include <deque>
#include <map>

namespace app::ui::tk {

namespace {

struct Entry {
  std::shared_ptr<void> owner;
  Command on_destroy;
  Command on_idle;
};

// Never destroyed: entries may hold Tcl commands, which must not be deleted at exit.
std::map<unsigned long long, Entry>& registry() {
  static auto* entries = new std::map<unsigned long long, Entry>();
  return *entries;
}

unsigned long long g_next_id = 0;

// Live DisposalHolds (GUI thread only).
int g_hold_depth = 0;

std::deque<std::shared_ptr<void>>& disposals() {
  static auto* queue = new std::deque<std::shared_ptr<void>>();
  return *queue;
}
bool g_flush_idle = false;                    // an idle flush is scheduled
Tcl_TimerToken g_flush_timer = nullptr;       // a retry is scheduled
constexpr int kRetryMs = 20;

void flush_disposals(ClientData);

// Destroys the queued objects in order; destructors may queue further ones, which wait their turn.
void drain_disposals() {
  while (!disposals().empty()) {
    std::shared_ptr<void> next = std::move(disposals().front());
    disposals().pop_front();
    next.reset();
  }
}

void schedule_retry() {
  if (g_flush_timer == nullptr) g_flush_timer = Tcl_CreateTimerHandler(kRetryMs, flush_disposals, nullptr);
}

void flush_disposals(ClientData) {
  g_flush_idle = false;
  g_flush_timer = nullptr;
  if (disposals().empty()) return;
  if (disposal_held()) {
    // Still inside some callback's nested loop: try again a little later.
    schedule_retry();
    return;
  }
  drain_disposals();
}

void cancel_flush() {
  if (g_flush_idle) Tcl_CancelIdleCall(flush_disposals, nullptr);
  if (g_flush_timer != nullptr) Tcl_DeleteTimerHandler(g_flush_timer);
  g_flush_idle = false;
  g_flush_timer = nullptr;
}

}  // namespace

void keep_until_destroyed(const Widget& toplevel, std::shared_ptr<void> owner) {
  const unsigned long long id = ++g_next_id;
  Entry& entry = registry()[id];
  entry.owner = std::move(owner);
  const std::string path = toplevel.path();
  entry.on_idle = Command(
      [id](const std::vector<Obj>&) {
        auto it = registry().find(id);
        if (it == registry().end()) return;
        // The dialog goes once no callback of its own can be waiting in a nested loop.
        std::shared_ptr<void> owner = std::move(it->second.owner);
        registry().erase(it);
        dispose_shared(std::move(owner));
      },
      "dialog clean-up");
  entry.on_destroy = Command(
      [id, path](const std::vector<Obj>& args) {
        // <Destroy> of the toplevel's bind tag also fires for each of its children.
        if (args.empty() || args[0].str() != path) return;
        auto it = registry().find(id);
        if (it != registry().end()) call("after", "idle", it->second.on_idle.name());
      },
      "dialog destroyed");
  call("bind", path, "<Destroy>", "+" + entry.on_destroy.script("%W"));
}

std::size_t self_owned_count() { return registry().size(); }

void release_self_owned() noexcept {
  try {
    cancel_flush();
    drain_disposals();
    registry().clear();
  } catch (...) {
    report_error("release_self_owned", "unknown exception");
  }
}

DisposalHold::DisposalHold() noexcept { ++g_hold_depth; }
DisposalHold::~DisposalHold() { --g_hold_depth; }

bool disposal_held() { return g_hold_depth > 0; }

void dispose_shared(std::shared_ptr<void> owner) {
  if (!owner) return;
  if (!disposal_held() && disposals().empty()) {
    owner.reset();
    return;
  }
  disposals().push_back(std::move(owner));
  if (!g_flush_idle && interp_alive()) {
    g_flush_idle = true;
    Tcl_DoWhenIdle(flush_disposals, nullptr);
  }
}

std::size_t pending_disposals() { return disposals().size(); }

}  // namespace app::ui::tk
