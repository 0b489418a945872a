#pragma once
// An X display of the test's own: an Xvfb server started for the object's lifetime, with
// DISPLAY pointing at it until the object goes. For tests whose effects reach the whole display
// (its keyboard map, the input focus) and would disturb tests running beside them on a shared
// one. Create it before the GuiSession that should use it.
//
//   PrivateDisplay display;
//   GuiSession gui;
//
// Every GuiSession calls use_private_display(), so that GUI tests running side by side never
// share a display: X input focus and key events are the display's, and a test that forces the
// focus or types would otherwise take them from the test beside it.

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
