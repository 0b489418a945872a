#pragma once
// An X display of the test process's own: an Xvfb server started for the object's lifetime,
// with DISPLAY pointing at it until the object goes.
//
// Every GuiSession calls use_private_display(), so that GUI tests running side by side never
// share a display: X input focus, key events and the keyboard map are the display's, and a
// test that forces the focus or types would otherwise take them from the test beside it.
// Tk keeps its display connections until the process ends and dies when their server goes,
// so one display serves the whole process rather than one per test.

#include <sys/types.h>

#include <optional>
#include <string>

namespace testing_support {

class PrivateDisplay {
 public:
  // Starts Xvfb and waits until it takes connections; throws std::runtime_error when it does
  // not start within a few seconds.
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::optional<std::string> previous_;
};

// Starts one display for the rest of the process, unless a PrivateDisplay is already in use.
// Idempotent; throws std::runtime_error when Xvfb does not start.
void use_private_display();

}  // namespace testing_support
