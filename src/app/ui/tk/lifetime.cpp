#include "app/ui/tk/lifetime.h"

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

}  // namespace

void keep_until_destroyed(const Widget& toplevel, std::shared_ptr<void> owner) {
  const unsigned long long id = ++g_next_id;
  Entry& entry = registry()[id];
  entry.owner = std::move(owner);
  const std::string path = toplevel.path();
  entry.on_idle = Command([id](const std::vector<Obj>&) { registry().erase(id); },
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
    registry().clear();
  } catch (...) {
    report_error("release_self_owned", "unknown exception");
  }
}

}  // namespace app::ui::tk
