#include "app/ui/tk/busy.h"

#include <tcl.h>

#include <map>

#include "app/ui/tk/dispatcher.h"

namespace app::ui::tk {

namespace {

struct Saved {
  bool themed = false;     // a ttk widget: state flags, else the -state option
  std::string state;       // ttk: the flags to restore; classic: the old -state
  std::string toplevel;
  std::string cursor;      // the toplevel's old -cursor
};

// Busy buttons by path (GUI thread only).
std::map<std::string, Saved>& busy_buttons() {
  static auto* buttons = new std::map<std::string, Saved>();
  return *buttons;
}

bool is_themed(const Widget& button) {
  try {
    button("instate", "disabled");
    return true;
  } catch (const TclError&) {
    return false;
  }
}

Saved make_busy(const Widget& button) {
  Saved saved;
  saved.themed = is_themed(button);
  if (saved.themed) {
    saved.state = button("state", "disabled").str();  // the flags that changed
  } else {
    saved.state = button.cget("-state").str();
    button.configure("-state", "disabled");
  }
  saved.toplevel = call("winfo", "toplevel", button.path()).str();
  saved.cursor = call(saved.toplevel, "cget", "-cursor").str();
  call(saved.toplevel, "configure", "-cursor", "watch");
  call("update", "idletasks");
  return saved;
}

void restore(const std::string& path, const Saved& saved) {
  const Widget button(path);
  if (button.exists()) {
    if (saved.themed) {
      // `state disabled` returned "!disabled" when it changed the flag; hand that back.
      if (!saved.state.empty()) button("state", saved.state);
    } else {
      button.configure("-state", saved.state);
    }
  }
  if (Widget(saved.toplevel).exists()) call(saved.toplevel, "configure", "-cursor", saved.cursor);
}

void restore_when_idle(ClientData data) {
  auto* path = static_cast<std::string*>(data);
  auto it = busy_buttons().find(*path);
  if (it != busy_buttons().end()) {
    const Saved saved = it->second;
    busy_buttons().erase(it);
    try {
      if (interp_alive()) restore(*path, saved);
    } catch (const std::exception& e) {
      report_error("busy", e.what());
    }
  }
  delete path;
}

}  // namespace

bool begin_busy(const Widget& button) {
  if (busy_buttons().count(button.path()) != 0) return false;
  busy_buttons()[button.path()] = make_busy(button);
  return true;
}

void end_busy(const std::string& button_path) {
  if (busy_buttons().count(button_path) == 0) return;
  if (interp_alive()) {
    Tcl_DoWhenIdle(restore_when_idle, new std::string(button_path));
  } else {
    busy_buttons().erase(button_path);
  }
}

bool is_busy(const Widget& button) { return busy_buttons().count(button.path()) != 0; }

}  // namespace app::ui::tk
