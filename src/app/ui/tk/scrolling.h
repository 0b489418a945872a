#pragma once
// The mouse wheel, application-wide (installed by the Session; nothing for screens to do):
//
// - no field takes the wheel: over a combobox (editable, read-only or disabled), spinbox, scale,
//   entry or button the wheel changes nothing and scrolls the page as anywhere else; an open
//   combobox list scrolls its own entries;
// - a wheel over a Treeview, Listbox or Text scrolls that widget only, never also the page;
// - anywhere else the wheel scrolls the innermost registered scroll target (the canvas of a
//   ScrollableFrame) whose window holds the pointer's widget, if any.
//
// On X11 the wheel arrives as Button-4 (up) and Button-5 (down); they count as a MouseWheel
// delta of +120 and -120.

#include <functional>
#include <string>

#include "app/ui/tk/command.h"

namespace app::ui::tk {

// Changes the class bindings and installs the "all" handler; returns the handler's command,
// which the Session owns.
Command install_scroll_rules();

// Registers `window` (a path) as a scroll target for its lifetime. `scroll` gets the delta
// (+120 = one notch up). Targets are found by path: the innermost registered ancestor of the
// widget under the pointer, within the same toplevel.
class WheelTarget {
 public:
  WheelTarget() = default;
  WheelTarget(std::string window, std::function<void(int delta)> scroll);
  ~WheelTarget();
  WheelTarget(WheelTarget&& other) noexcept;
  WheelTarget& operator=(WheelTarget&& other) noexcept;
  WheelTarget(const WheelTarget&) = delete;
  WheelTarget& operator=(const WheelTarget&) = delete;

 private:
  void release() noexcept;
  std::string window_;
};

// Runs the wheel rule of the "all" tag for a turn of `delta` over `window` (tests and the
// handler); true when a target scrolled.
bool scroll_target_under(const std::string& window, int delta);

}  // namespace app::ui::tk
