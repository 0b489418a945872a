/*
 * Reads the X server's keyboard state and sends it key events over a separate connection. Each
 * lookup fetches the keymap afresh and searches it by key name, so a change made between two calls
 * is seen by the second. Key presses resolve their names through the same search before they are
 * sent, and a group lock is confirmed by reading the state back.
 */
#include "support/x_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace testing_support {

namespace {

struct KeyboardDeleter {
  // The last argument frees the whole description, including the names that fetch_keymap adds to
  // it.
  void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};
using Keyboard = std::unique_ptr<XkbDescRec, KeyboardDeleter>;

// The server's keymap now, with the key names and the modifier map.
Keyboard fetch_keymap(Display* display) {
  Keyboard xkb(XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd));
  if (!xkb || XkbGetNames(display, XkbKeyNamesMask, xkb.get()) != Success || !xkb->names) {
    throw std::runtime_error("the X server did not answer its keymap");
  }
  return xkb;
}

int find_keycode(const XkbDescRec& xkb, const std::string& name) {
  for (int code = xkb.min_key_code; code <= xkb.max_key_code; ++code) {
    // XKB key names are four-byte fields, padded with nulls but without a terminator when full, so
    // the comparison must stop at four.
    if (std::strncmp(xkb.names->keys[code].name, name.c_str(), XkbKeyNameLength) == 0) return code;
  }
  // Zero is free to mean "not found" because X keycodes start at 8.
  return 0;
}

}  // namespace

XKeyboard::XKeyboard() {
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  int reason = 0;
  int xkb_event = 0;
  int xkb_error = 0;
  display_ = XkbOpenDisplay(nullptr, &xkb_event, &xkb_error, &major, &minor, &reason);
  if (!display_) throw std::runtime_error("cannot open the display with XKB");
  int event_base = 0;
  int error_base = 0;
  if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
    // The destructor does not run when a constructor throws, so the connection is closed here.
    XCloseDisplay(display_);
    throw std::runtime_error("the display has no XTest extension");
  }
}

XKeyboard::~XKeyboard() { XCloseDisplay(display_); }

unsigned long XKeyboard::keysym(const std::string& name, int group, int level) const {
  const Keyboard xkb = fetch_keymap(display_);
  const int code = find_keycode(*xkb, name);
  // The order matters: the key must exist before its groups are counted, and the group must exist
  // before its width is read. A key with two groups accepts group 0 or 1.
  if (code == 0 || group >= XkbKeyNumGroups(xkb.get(), code) ||
      level >= XkbKeyGroupWidth(xkb.get(), code, group)) {
    return NoSymbol;
  }
  return XkbKeySymEntry(xkb.get(), code, level, group);
}

// The temporary keymap lives until the end of the full expression, so the reference stays valid
// throughout the search.
int XKeyboard::keycode(const std::string& name) const { return find_keycode(*fetch_keymap(display_), name); }

unsigned XKeyboard::modifiers(const std::string& name) const {
  const Keyboard xkb = fetch_keymap(display_);
  const int code = find_keycode(*xkb, name);
  return code == 0 || !xkb->map || !xkb->map->modmap ? 0U : xkb->map->modmap[code];
}

bool XKeyboard::lock_group(int group) {
  XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned>(group));
  XSync(display_, False);
  return locked_group() == group;
}

int XKeyboard::locked_group() const {
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  return state.locked_group;
}

void XKeyboard::chord(const std::vector<std::string>& names) {
  const Keyboard xkb = fetch_keymap(display_);  // once for the whole chord
  std::vector<unsigned char> codes;
  for (const std::string& name : names) {
    const int code = find_keycode(*xkb, name);
    if (code == 0) throw std::invalid_argument("the keymap holds no key " + name);
    codes.push_back(static_cast<unsigned char>(code));
  }
  // Names were all resolved above, so an unknown one throws before anything is pressed and leaves
  // no key held down. For LCTL, AB04 the order is LCTL down, AB04 down, AB04 up, LCTL up, which
  // keeps the modifier on for the whole key press.
  for (const unsigned char code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  XSync(display_, False);
}

}  // namespace testing_support
