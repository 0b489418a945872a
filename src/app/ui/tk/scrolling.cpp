#include "app/ui/tk/scrolling.h"

#include <map>

#include "app/ui/tk/interp.h"
#include "app/ui/tk/widget.h"

namespace app::ui::tk {

namespace {

// Registered targets by window path (GUI thread only).
std::map<std::string, std::function<void(int)>>& targets() {
  static auto* registered = new std::map<std::string, std::function<void(int)>>();
  return *registered;
}

constexpr const char* kWheelSequences[] = {"<MouseWheel>",       "<Button-4>",       "<Button-5>",
                                           "<Shift-MouseWheel>", "<Shift-Button-4>", "<Shift-Button-5>"};

// Classes whose widgets hold a value the user edits or picks.
constexpr const char* kFieldClasses[] = {"TCombobox", "TSpinbox",    "Spinbox",     "Scale",     "TScale",
                                         "Entry",     "TEntry",      "Checkbutton", "TCheckbutton", "Radiobutton",
                                         "TRadiobutton", "Menubutton", "TMenubutton"};

// Whether a bind sequence (as Tk lists them) is a wheel turn, with or without modifiers.
bool is_wheel_sequence(const std::string& sequence) {
  return sequence.find("MouseWheel>") != std::string::npos || sequence.find("Button-4>") != std::string::npos ||
         sequence.find("Button-5>") != std::string::npos;
}

// Removes every wheel binding of the class.
void drop_wheel_bindings(const char* widget_class) {
  for (const std::string& sequence : strings(call("bind", widget_class))) {
    if (is_wheel_sequence(sequence)) call("bind", widget_class, sequence, "");
  }
}

// Rewrites the class's wheel bindings as `guard`, Tk's own script, then `break`, so the "all"
// tag (the page) never also scrolls.
void wrap_wheel_bindings(const char* widget_class, const std::string& guard) {
  for (const char* sequence : kWheelSequences) {
    const std::string own = call("bind", widget_class, sequence).str();
    if (own.empty()) continue;
    call("bind", widget_class, sequence, guard + own + "\nbreak");
  }
}

std::string parent_path(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot == 0) return path == "." ? std::string() : ".";
  return path.substr(0, dot);
}

}  // namespace

bool scroll_target_under(const std::string& window, int delta) {
  if (window.empty() || targets().empty()) return false;
  if (!call("winfo", "exists", window).to_bool()) return false;
  const std::string toplevel = call("winfo", "toplevel", window).str();
  for (std::string path = window; !path.empty(); path = parent_path(path)) {
    auto it = targets().find(path);
    if (it == targets().end()) continue;
    if (!call("winfo", "exists", path).to_bool() || call("winfo", "toplevel", path).str() != toplevel) return false;
    const std::function<void(int)> scroll = it->second;  // the call may unregister it
    scroll(delta);
    return true;
  }
  return false;
}

Command install_scroll_rules() {
  for (const char* widget_class : {"Treeview", "Listbox", "Text"}) wrap_wheel_bindings(widget_class, "");
  // Fields never take the wheel: Tk's own bindings step a combobox's or a spinbox's value (and
  // a step onto a choice runs its <<ComboboxSelected>>). Without them the event goes on to the
  // "all" tag, which scrolls the page. An open combobox list is a Listbox: it scrolls itself.
  for (const char* widget_class : kFieldClasses) drop_wheel_bindings(widget_class);
  Command wheel(
      [](const std::vector<Obj>& args) {
        if (args.size() == 2) scroll_target_under(args[0].str(), static_cast<int>(args[1].to_int()));
      },
      "mouse wheel");
  bind_tag("all", "<MouseWheel>", wheel, "%W %D");
  bind_tag("all", "<Button-4>", wheel, "%W 120");
  bind_tag("all", "<Button-5>", wheel, "%W -120");
  return wheel;
}

WheelTarget::WheelTarget(std::string window, std::function<void(int)> scroll) : window_(std::move(window)) {
  targets()[window_] = std::move(scroll);
}

WheelTarget::~WheelTarget() { release(); }

WheelTarget::WheelTarget(WheelTarget&& other) noexcept : window_(std::move(other.window_)) { other.window_.clear(); }

WheelTarget& WheelTarget::operator=(WheelTarget&& other) noexcept {
  if (this != &other) {
    release();
    window_ = std::move(other.window_);
    other.window_.clear();
  }
  return *this;
}

void WheelTarget::release() noexcept {
  if (!window_.empty()) targets().erase(window_);
  window_.clear();
}

}  // namespace app::ui::tk
