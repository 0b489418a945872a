/*
 * Computes a window position from sizes and coordinates queried from Tk, then applies it with one
 * "wm geometry" call.
 */
#include "app/ui/tk/placement.h"

#include <algorithm>

namespace app::ui::tk {

void center_over(const Widget& top, const std::string& owner, int width, int height) {
  long long w = width;
  long long h = height;
  // Both sizes must be positive to count; if either is not, both are replaced by the requested
  // size and the geometry string carries the position alone.
  if (w <= 0 || h <= 0) {
    call("update", "idletasks");
    w = call("winfo", "reqwidth", top.path()).to_int();
    h = call("winfo", "reqheight", top.path()).to_int();
  }
  const long long screen_w = call("winfo", "screenwidth", top.path()).to_int();
  const long long screen_h = call("winfo", "screenheight", top.path()).to_int();
  long long x = (screen_w - w) / 2;
  long long y = (screen_h - h) / 2;
  if (call("winfo", "ismapped", owner).to_bool()) {
    // An owner at x = 100 that is 800 wide, with a 400 wide dialog, gives 100 + 400 / 2 = 300.
    x = call("winfo", "rootx", owner).to_int() + (call("winfo", "width", owner).to_int() - w) / 2;
    y = call("winfo", "rooty", owner).to_int() + (call("winfo", "height", owner).to_int() - h) / 2;
  }
  // The outer max wins for a window larger than the screen, where screen_w - w is negative: it
  // opens at 0 with its top-left corner visible.
  x = std::max(0LL, std::min(x, screen_w - w));
  y = std::max(0LL, std::min(y, screen_h - h));
  const std::string place = "+" + std::to_string(x) + "+" + std::to_string(y);
  call("wm", "geometry", top.path(), width > 0 && height > 0 ? std::to_string(w) + "x" + std::to_string(h) + place : place);
}

}  // namespace app::ui::tk
