/*
 * Ties a C++ function to a Tcl command through a shared State. The Command object holds one
 * reference, Tcl holds another through a heap-allocated holder, and a running call takes a third.
 * Either side may therefore go first: destroying the Command deletes the Tcl command, and a
 * deletion by Tcl clears the token.
 */
#include "app/ui/tk/command.h"

#include <atomic>
#include <exception>
#include <utility>

#include "app/ui/tk/handler_errors.h"
#include "app/ui/tk/interp.h"
#include "app/ui/tk/lifetime.h"

namespace app::ui::tk {

struct Command::State {
  ResultFn fn;
  std::string where;
  Tcl_Interp* interp = nullptr;
  Tcl_Command token = nullptr;  // null once Tcl has deleted the command
  std::string window;           // a widget that calls it, if known (for error boxes)
};

namespace {

std::atomic<unsigned long long> g_counter{0};

// No exception may unwind through Tcl's C frames, so both handlers report the error, clear the
// result and fall through to TCL_OK.
int run_command(ClientData data, Tcl_Interp* in, int objc, Tcl_Obj* const objv[]) {
  // Hold the state for the whole call: the function may delete its own Command.
  const std::shared_ptr<Command::State> state = *static_cast<std::shared_ptr<Command::State>*>(data);
  const CallbackScope running;
  try {
    std::vector<Obj> args;
    args.reserve(objc > 0 ? static_cast<std::size_t>(objc - 1) : 0);
    for (int i = 1; i < objc; ++i) args.push_back(Obj::adopt(objv[i]));
    Obj result = state->fn(args);
    if (!result.is_null()) {
      Tcl_SetObjResult(in, result.get());
    } else {
      Tcl_ResetResult(in);
    }
  } catch (const std::exception& e) {
    report_handler_error(state->where, e.what(), state->window);
    Tcl_ResetResult(in);
  } catch (...) {
    report_handler_error(state->where, "Unexpected error", state->window);
    Tcl_ResetResult(in);
  }
  return TCL_OK;
}

// Tcl runs this however the command ends, through reset() or with its interpreter. The null token
// then keeps reset() from deleting it twice.
void delete_command(ClientData data) {
  auto* holder = static_cast<std::shared_ptr<Command::State>*>(data);
  (*holder)->token = nullptr;
  delete holder;
}

}  // namespace

Command Command::named(const std::string& name, ResultFn fn) {
  Command out;
  out.state_ = std::make_shared<State>();
  out.state_->fn = std::move(fn);
  out.state_->where = name;
  out.state_->interp = interp();
  out.name_ = name;
  // Tcl owns this holder from registration on; delete_command frees it.
  auto* holder = new std::shared_ptr<State>(out.state_);
  out.state_->token = Tcl_CreateObjCommand(out.state_->interp, to_tcl_utf(name).c_str(), run_command,
                                           holder, delete_command);
  return out;
}

Command Command::returning(ResultFn fn, std::string where) {
  Command out = named("::tarnlow::cb" + std::to_string(++g_counter), std::move(fn));
  // Replaces the generated name, such as ::tarnlow::cb1, that named() stored as the error label.
  out.state_->where = std::move(where);
  return out;
}

Command::Command(Fn fn, std::string where)
    : Command(returning(
          [fn = std::move(fn)](const std::vector<Obj>& args) {
            fn(args);
            return Obj();
          },
          std::move(where))) {}

Command::Command(Command&& other) noexcept
    : name_(std::move(other.name_)), state_(std::move(other.state_)) {
  // A moved-from string has unspecified contents, so it is emptied explicitly.
  other.name_.clear();
}

Command& Command::operator=(Command&& other) noexcept {
  if (this != &other) {
    reset();
    name_ = std::move(other.name_);
    state_ = std::move(other.state_);
    other.name_.clear();
  }
  return *this;
}

Command::~Command() { reset(); }

void Command::reset() noexcept {
  // A token is usable only while its command and interpreter both live.
  if (state_ && state_->token != nullptr && !Tcl_InterpDeleted(state_->interp)) {
    Tcl_DeleteCommandFromToken(state_->interp, state_->token);
  }
  state_.reset();
  name_.clear();
}

void Command::set_window(const std::string& path) const {
  // Works after registration because run_command reads the same State.
  if (state_) state_->window = path;
}

// With fields "%w" this gives "::tarnlow::cb7 %w"; null or empty fields give the bare name.
std::string Command::script(const char* fields) const {
  std::string out = name_;
  if (fields != nullptr && *fields != '\0') {
    out.push_back(' ');
    out += fields;
  }
  return out;
}

}  // namespace app::ui::tk
