#pragma once
// The Tcl interpreter with Tk of the process, and the one call primitive.
//
// There is one live Session at a time, made and used on the GUI thread only. Start-up order:
// Tcl_FindExecutable, Tcl_CreateInterp, Tcl_Init, a check that the libtk loaded is the
// program's own (bin/../tk/lib/libtk8.6.so; another one is refused with a TclError naming
// it), tk_library set to the script library of the Tk the program links (bin/../tk/lib/tk8.6,
// built with it from the vendored source), Tk_Init,
// then our own namespace and error handler ("interp bgerror"), so Tk's error dialog never
// opens: a background error writes one line to stderr instead; then our standard commands
// (::tarnlow::askstring) and the wheel rules (scrolling.h).
//
// call() runs one command through Tcl_EvalObjv with one Tcl_Obj per argument; nothing is
// ever parsed as a script, so user text, web text, ids, paths and messages cannot change
// what runs. TCL_ERROR becomes a TclError carrying Tcl's message.

#include <tcl.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/ui/tk/obj.h"

namespace app::ui::tk {

class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Command;

class Session {
 public:
  // `argv0` is the program's own path for Tcl_FindExecutable (may be null). Throws TclError
  // when Tcl or Tk cannot start (no display, library scripts missing).
  explicit Session(const char* argv0 = nullptr);
  // Destroys every window and deletes the interpreter.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Tcl_Interp* interp() const { return interp_; }

  // Runs Tk's event loop until the last main window is gone.
  void main_loop();

 private:
  Tcl_Interp* interp_ = nullptr;
  Command* bgerror_ = nullptr;
  Command* askstring_ = nullptr;  // the standard ::tarnlow::askstring (prompt.h)
  Command* wheel_ = nullptr;      // the wheel rules' handler (scrolling.h)
};

// The interpreter of the live session; throws TclError when there is none.
Tcl_Interp* interp();
// True while a session is live and its interpreter has not been deleted.
bool interp_alive();

// True while the interpreter lives and Tk's main window "." still exists: after the main
// window is destroyed every Tk command fails with "application has been destroyed".
bool tk_alive();

// Runs one command: eval({"winfo", "children", path}).
Obj eval(const std::vector<Obj>& words);
template <typename... A>
Obj call(const A&... words) {
  return eval(std::vector<Obj>{Obj(words)...});
}

// Processes every pending event and idle callback without waiting (GUI thread).
void update();

// Writes one line "tarnlow: <where>: <what>" to stderr. Used by every callback that catches.
void report_error(const std::string& where, const std::string& what) noexcept;

}  // namespace app::ui::tk
