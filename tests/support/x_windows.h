#pragma once
// The windows of the test's X display as another program shows them, seen through a
// connection of the test's own: for a program run as a separate process, whose Tk the test
// cannot reach.

#include <optional>
#include <string>

struct _XDisplay;

namespace testing_support {

class XWindows {
 public:
  // Opens DISPLAY; throws std::runtime_error when it cannot.
  XWindows();
  ~XWindows();
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;

  // A mapped window anywhere under the root whose title (WM_NAME) is exactly `title`, or
  // nullopt when there is none now.
  std::optional<unsigned long> titled(const std::string& title) const;
  // Asks `window` to close as a window manager's close button does (WM_DELETE_WINDOW).
  void ask_to_close(unsigned long window) const;

 private:
  _XDisplay* display_;
};

}  // namespace testing_support
