#pragma once
// Hand-back from worker threads to the GUI thread.
//
// post() may be called from any thread. It queues the function on the GUI thread's Tcl event
// queue (Tcl_ThreadQueueEvent + Tcl_ThreadAlert); the GUI thread runs posted functions one at
// a time, first in first out, from its event loop. Capture values by copy at post time; a
// worker never calls Tcl or Tk itself. Functions posted while no session is live are dropped.
// A posted function may run inside a nested event loop (a modal message box opened by some
// callback): it may rebuild widgets that run no callback (a refresh replacing cards or rows),
// and may drop screens or dialogs only through dispose() (lifetime.h), never by deleting them.
// An exception escaping a posted function is reported like a handler's (handler_errors.h).

#include <functional>
#include <memory>

namespace app::ui::tk {

void post(std::function<void()> fn) noexcept;

// Posts `fn`, which runs only if `owner` is still alive when its turn comes.
template <typename T>
void post_guarded(std::weak_ptr<T> owner, std::function<void()> fn) noexcept {
  post([owner = std::move(owner), fn = std::move(fn)] {
    if (!owner.expired()) fn();
  });
}

// True on the GUI thread of a live session.
bool on_gui_thread() noexcept;

// Called by Session: the current thread becomes the GUI thread / no session any more.
void dispatcher_attach();
void dispatcher_detach();

}  // namespace app::ui::tk
