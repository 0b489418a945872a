/*
 * Keeps a string in a global Tcl variable and runs C++ code when that variable is written. The
 * constructor picks the name, installs the trace at once for a one-line field and then writes the
 * initial text; on_write() puts its listener into the same record. Tcl holds a raw pointer to that
 * record, so the destructor removes the trace before the record is freed.
 */
#include "app/ui/tk/variable.h"

#include <atomic>
#include <exception>

#include "app/ui/tk/interp.h"
#include "app/ui/tk/obj.h"
#include "app/utils/text.h"

namespace app::ui::tk {

struct StringVar::Trace {
  std::function<void()> fn;
  StringVar* var = nullptr;
  bool one_line_field = false;
  Tcl_Interp* interp = nullptr;
  bool installed = false;
};

namespace {

std::atomic<unsigned long long> g_counter{0};

constexpr int kTraceFlags = TCL_TRACE_WRITES | TCL_GLOBAL_ONLY;

char* on_trace(ClientData data, Tcl_Interp*, const char*, const char*, int flags) {
  if ((flags & TCL_INTERP_DESTROYED) != 0) return nullptr;
  auto* trace = static_cast<StringVar::Trace*>(data);
  try {
    // Written again from within its own trace, the variable calls no trace; the entry that
    // wrote it takes the new value.
    if (trace->one_line_field) {
      // Written back only when cleaning changes the text, and before fn runs, so the listener
      // already reads the cleaned value: a pasted "a", tab, "b" reaches it as "a b".
      const std::string saved = trace->var->field_text();
      if (saved != trace->var->get()) trace->var->set(saved);
    }
    if (trace->fn) trace->fn();
  } catch (const std::exception& e) {
    report_error("variable trace", e.what());
  } catch (...) {
    report_error("variable trace", "unknown exception");
  }
  // A null result tells Tcl the write stands; a string would make the write fail with that
  // message.
  return nullptr;
}

}  // namespace

StringVar::StringVar(const std::string& initial, Holds holds)
    : name_("::tarnlow::v" + std::to_string(++g_counter)) {
  // set() looks at this flag, so it must be in place before the initial text is written.
  if (holds == Holds::OneLineField) {
    trace_ = std::make_unique<Trace>();
    trace_->one_line_field = true;
    install_trace();
  }
  set(initial);
}

StringVar::~StringVar() {
  if (!interp_alive()) return;
  Tcl_Interp* in = interp();
  // Tcl finds a trace by its flags, procedure and data pointer together, so these must equal what
  // install_trace() passed.
  if (trace_ && trace_->installed) {
    Tcl_UntraceVar2(in, name_.c_str(), nullptr, kTraceFlags, on_trace, trace_.get());
  }
  Tcl_UnsetVar2(in, name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

std::string StringVar::get() const {
  Tcl_Obj* value = Tcl_GetVar2Ex(interp(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
  // An unset variable reads as empty text, not as an error.
  return value == nullptr ? std::string() : Obj::adopt(value).str();
}

std::string StringVar::field_text() const { return app::text::safe_field_text(get()); }

void StringVar::set(const std::string& value) {
  // A field's text is made what it will be saved as before it is written: a widget's trace on
  // the variable may read the write before this one's trace runs.
  Obj obj(trace_ && trace_->one_line_field ? app::text::safe_field_text(value) : value);
  if (Tcl_SetVar2Ex(interp(), name_.c_str(), nullptr, obj.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) ==
      nullptr) {
    // Copied out first, because the reset clears the result it is read from.
    const std::string message = Obj::adopt(Tcl_GetObjResult(interp())).str();
    Tcl_ResetResult(interp());
    throw TclError("cannot set " + name_ + ": " + message);
  }
}

void StringVar::install_trace() {
  trace_->var = this;
  trace_->interp = interp();
  if (Tcl_TraceVar2(trace_->interp, name_.c_str(), nullptr, kTraceFlags, on_trace, trace_.get()) != TCL_OK) {
    throw TclError("cannot trace " + name_);
  }
  trace_->installed = true;
}

void StringVar::on_write(std::function<void()> fn) {
  if (!trace_) trace_ = std::make_unique<Trace>();
  trace_->fn = std::move(fn);
  if (!trace_->installed) install_trace();
}

}  // namespace app::ui::tk
