/*
 * Finds windows of other programs by title and sends them close requests, over its own X
 * connection. The search walks the window tree from the root, parent before children, and stops at
 * the first match. Windows may vanish during the walk, so X errors are swallowed until a final
 * sync has collected them.
 */
#include "support/x_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace testing_support {

namespace {

// WM_NAME of `window`, empty when it has none.
std::string title_of(Display* display, Window window) {
  char* name = nullptr;
  std::string title;
  // Xlib allocates the name, so it is copied into the string and then freed.
  if (XFetchName(display, window, &name) != 0 && name != nullptr) title = name;
  if (name != nullptr) XFree(name);
  return title;
}

bool is_mapped(Display* display, Window window) {
  XWindowAttributes attributes{};
  // IsViewable also requires every ancestor to be mapped, so a window inside a hidden parent does
  // not count.
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

std::optional<Window> find_titled(Display* display, Window parent, const std::string& title) {
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    if (title_of(display, children[i]) == title && is_mapped(display, children[i])) {
      found = children[i];
    } else {
      // A window with the right title that is not viewable is still searched below, like one with
      // another title.
      found = find_titled(display, children[i], title);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// A window that goes while the tree is walked is not an error here.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XWindows::XWindows() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) throw std::runtime_error("cannot open the display");
}

XWindows::~XWindows() { XCloseDisplay(display_); }

std::optional<unsigned long> XWindows::titled(const std::string& title) const {
  // The handler is the process's: Tk's own comes back once the walk's errors are in.
  const auto previous = XSetErrorHandler(ignore_errors);
  const auto found = find_titled(display_, DefaultRootWindow(display_), title);
  XSync(display_, False);
  XSetErrorHandler(previous);
  return found;
}

void XWindows::ask_to_close(unsigned long window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  // Format 32 makes the server treat the data as longs: the protocol atom first, then the
  // timestamp.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, whichever
  // events it selected.
  XSendEvent(display_, window, False, NoEventMask, &event);
  // No reply is awaited, so without the flush the request could stay in the output buffer.
  XFlush(display_);
}

}  // namespace testing_support
