#pragma once
// Lifetime helpers for screens, dialogs and callbacks.
//
// Screens are owned by their parent screen or window (std::unique_ptr members) and own the
// Commands their widgets call, so a callback cannot outlive its owner. Work that arrives
// later (posted from a worker, idle callbacks) holds a weak reference through an Alive token
// and becomes a no-op once the owner is gone.
//
// A self-owned dialog (one that nobody keeps a reference to) hands itself to
// keep_until_destroyed(): it lives until its toplevel's <Destroy> event, and is then deleted
// from an idle callback, never from inside Tk's destroy processing.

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

// Drops every self-owned object (the session is ending).
void release_self_owned() noexcept;

}  // namespace app::ui::tk
