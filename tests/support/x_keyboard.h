#pragma once
// The keyboard of the test's X display, seen and driven through a connection of the test's own:
// the keymap's symbols and the locked group read back from the server, a group locked, and real
// key presses sent through XTest. They reach the window holding the X input focus through the
// server's keymap and modifier state, as a user's key presses do (unlike "event generate").
//
// Keys are named by their XKB key names ("AB04" is the key of "v" on a US keyboard, "LCTL" the
// left Control, "LFSH" the left Shift, "LALT" the left Alt, "CAPS" Caps Lock, "RTRN" Return).

#include <string>
#include <vector>

struct _XDisplay;

namespace testing_support {

class XKeyboard {
 public:
  // Opens DISPLAY; throws std::runtime_error when it cannot or the server lacks XKB or XTest.
  XKeyboard();
  ~XKeyboard();
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;

  // The keysym of key `name` in `group` (0-based) at shift level `level`, as the server's
  // keymap holds it now; 0 (NoSymbol) for an unknown key or an empty place.
  unsigned long keysym(const std::string& name, int group, int level) const;
  // The keycode of key `name` in the server's keymap now; 0 for an unknown key.
  int keycode(const std::string& name) const;
  // The real modifiers (core mask bits: Mod3Mask ...) that key `name` sets, as the server's
  // modifier map holds them now; 0 for an unknown key or one that sets none.
  unsigned modifiers(const std::string& name) const;
  // Locks the keyboard group `group` (0-based); true when the server reads it back so.
  bool lock_group(int group);
  int locked_group() const;
  // Presses the keys in order, then releases them in reverse order, and flushes to the server.
  // Throws std::invalid_argument for a name the keymap does not hold.
  void chord(const std::vector<std::string>& names);

 private:
  _XDisplay* display_;
};

}  // namespace testing_support
