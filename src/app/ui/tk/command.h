#pragma once
// C++ callbacks as Tcl commands.
//
// A Command registers a Tcl_CreateObjCommand command with a generated name (::tarnlow::cb<N>)
// that owns a std::function, and deletes it with the Command. Tk refers to it by name in
// -command options, bind scripts (fixed templates such as "<name> %w", never holding data)
// and after timers; once the Command is gone a late call finds no command and does nothing
// of ours. The function runs with a reference of its own, so it may destroy its owner.
//
// Every exception escaping the function is caught, written as one line to stderr and shown in
// an "Error" box once the handler has returned (handler_errors.h); the Tcl command then
// returns normally, so Tk's own error dialog never opens.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/tk/obj.h"

namespace app::ui::tk {

class Command {
 public:
  using Fn = std::function<void(const std::vector<Obj>& args)>;
  using ResultFn = std::function<Obj(const std::vector<Obj>& args)>;

  Command() = default;
  // `args` are the words after the command name. `where` names the callback in error lines.
  explicit Command(Fn fn, std::string where = "callback");
  // A command whose result is the returned value (validation, recorders in tests).
  static Command returning(ResultFn fn, std::string where = "callback");
  // Registers under an exact global name (test recorders replacing standard dialogs).
  static Command named(const std::string& name, ResultFn fn);

  Command(Command&& other) noexcept;
  Command& operator=(Command&& other) noexcept;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  // The Tcl command name; empty for a default-constructed Command.
  const std::string& name() const { return name_; }
  // A bind script "<name> <fields>" with a fixed field template such as "%w" or "%D".
  std::string script(const char* fields = nullptr) const;
  // Names a widget that calls this command: its error box opens over that widget's toplevel.
  // Widget::bind does it for bindings; without one the box opens over the focused toplevel.
  void set_window(const std::string& path) const;

  struct State;

 private:
  void reset() noexcept;
  std::string name_;
  std::shared_ptr<State> state_;
};

}  // namespace app::ui::tk
