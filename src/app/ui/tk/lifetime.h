#pragma once
// Lifetime helpers for screens, dialogs and callbacks.
//
// Screens are owned by their parent screen or window (std::unique_ptr members) and own the
// Commands their widgets call, so a callback cannot outlive its owner. Work that arrives
// later (posted from a worker, idle callbacks) holds a weak reference through an Alive token
// and becomes a no-op once the owner is gone.
//
// A self-owned dialog (one that nobody keeps a reference to) hands itself to
// keep_until_destroyed(): it lives until its toplevel's <Destroy> event, and is then disposed
// (below) from an idle callback, never from inside Tk's destroy processing.
//
// No screen or dialog object is destroyed while one of its callbacks is on the stack: a
// callback may open a modal box (a nested event loop) in which posted results, timers and
// other callbacks run. Objects that are replaced or dropped go through dispose(), which
// deletes them at once only when no callback of ours is running and no modal box, prompt or
// file dialog of ours is open, and otherwise from the event loop once all of them have ended.

#include <memory>

#include "app/ui/tk/widget.h"

namespace app::ui::tk {

class Alive {
 public:
  Alive() : token_(std::make_shared<char>(0)) {}
  Alive(const Alive&) = delete;
  Alive& operator=(const Alive&) = delete;
  std::weak_ptr<char> watch() const { return token_; }

 private:
  std::shared_ptr<char> token_;
};

void keep_until_destroyed(const Widget& toplevel, std::shared_ptr<void> owner);

// Number of self-owned objects still alive (tests).
std::size_t self_owned_count();

// Drops every self-owned object and every disposal still waiting (the session is ending).
void release_self_owned() noexcept;

// Holds disposals back for its scope: a callback of ours runs (Command, posted function) or a
// modal box, prompt or dialog of ours is open. Scopes nest.
class DisposalHold {
 public:
  DisposalHold() noexcept;
  ~DisposalHold();
  DisposalHold(const DisposalHold&) = delete;
  DisposalHold& operator=(const DisposalHold&) = delete;
};
using CallbackScope = DisposalHold;  // around a callback of ours
using ModalScope = DisposalHold;     // around a modal of ours

// True while any callback of ours runs or any modal of ours is open (GUI thread).
bool disposal_held();

// Destroys `owner` at once when that is safe (see above), otherwise queues it; queued objects
// are destroyed in the order given, from the event loop, once it is safe.
void dispose_shared(std::shared_ptr<void> owner);
template <typename T>
void dispose(std::unique_ptr<T> owner) {
  if (owner) dispose_shared(std::shared_ptr<void>(std::move(owner)));
}
// Objects waiting for disposal (tests).
std::size_t pending_disposals();

}  // namespace app::ui::tk
