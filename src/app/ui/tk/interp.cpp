#include "app/ui/tk/interp.h"

#include <langinfo.h>
#include <link.h>
#include <tk.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/ui/tk/command.h"
#include "app/ui/tk/dispatcher.h"
#include "app/ui/tk/handler_errors.h"
#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/prompt.h"
#include "app/ui/tk/scrolling.h"
#include "app/utils/text.h"

namespace app::ui::tk {

namespace {

Session* g_session = nullptr;  // GUI thread only

std::string result_text(Tcl_Interp* in) { return Obj::adopt(Tcl_GetObjResult(in)).str(); }

void check(Tcl_Interp* in, int code, const char* step) {
  if (code != TCL_OK) throw TclError(std::string(step) + ": " + result_text(in));
}

// The script library of the Tk we link: bin/../tk/lib/tk8.6 beside the running program, the
// same layout that the program's RPATH finds libtk8.6.so in.
std::filesystem::path our_tk_library() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw TclError("cannot locate the running program: " + error.message());
  return exe.parent_path().parent_path() / "tk" / "lib" / "tk8.6";
}

// Every libtk loaded into the process (dl_iterate_phdr: the loader's own list).
std::vector<std::filesystem::path> loaded_tk_libraries() {
  std::vector<std::filesystem::path> found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const std::filesystem::path file = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (file.filename().string().rfind("libtk", 0) == 0) {
          static_cast<std::vector<std::filesystem::path>*>(data)->push_back(file);
        }
        return 0;
      },
      &found);
  return found;
}

// Another libtk (Debian's, through LD_LIBRARY_PATH or LD_PRELOAD) would start but draw Bengali
// letter by letter and mismatch our script library: refuse it, saying which one came in.
void require_our_tk_binary(const std::filesystem::path& library_dir) {
  std::error_code error;
  const std::filesystem::path ours = std::filesystem::canonical(library_dir / "libtk8.6.so", error);
  for (const std::filesystem::path& loaded : loaded_tk_libraries()) {
    std::error_code loaded_error;
    if (!error && std::filesystem::canonical(loaded, loaded_error) == ours && !loaded_error) continue;
    throw TclError("another Tk library was loaded: " + loaded.string() + " instead of " +
                   (library_dir / "libtk8.6.so").string() +
                   " (start the program without LD_LIBRARY_PATH or LD_PRELOAD naming a Tk)");
  }
}

// Tk's start-up honours a tk_library set before Tk_Init ahead of TK_LIBRARY and the paths it
// was built with, so C and scripts always come from the same Tk. Another Tk's scripts found
// by its own search would start but misbehave, so a missing library is an error here.
void use_our_tk_library(Tcl_Interp* in) {
  const std::filesystem::path dir = our_tk_library();
  require_our_tk_binary(dir.parent_path());
  std::error_code error;
  if (!std::filesystem::is_regular_file(dir / "tk.tcl", error)) {
    throw TclError("Tk's script library is missing: " + dir.string());
  }
  if (Tcl_SetVar2(in, "tk_library", nullptr, dir.c_str(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
    throw TclError("tk_library: " + result_text(in));
  }
}

// Xlib turns a key into text in the character locale: in "C" or any other one that is not
// UTF-8 a Bengali key types nothing where no input method runs. Tcl sets the locale from the
// environment when it starts, so this comes after it and leaves a UTF-8 locale alone.
void type_any_script() {
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

Session::Session(const char* argv0) {
  if (g_session != nullptr) throw TclError("a Tk session is already running");
  Tcl_FindExecutable(argv0);
  type_any_script();
  interp_ = Tcl_CreateInterp();
  try {
    check(interp_, Tcl_Init(interp_), "Tcl_Init");
    use_our_tk_library(interp_);
    check(interp_, Tk_Init(interp_), "Tk_Init");
    if (Tcl_CreateNamespace(interp_, "::tarnlow", nullptr, nullptr) == nullptr) {
      throw TclError("cannot create the ::tarnlow namespace");
    }
    g_session = this;
    dispatcher_attach();
    bgerror_ = new Command([](const std::vector<Obj>& args) {
      report_error("background error", args.empty() ? std::string() : args[0].str());
    });
    call("interp", "bgerror", "", bgerror_->name());
    askstring_ = new Command(make_askstring_command());
    wheel_ = new Command(install_scroll_rules());
  } catch (...) {
    delete wheel_;
    wheel_ = nullptr;
    delete askstring_;
    askstring_ = nullptr;
    delete bgerror_;
    bgerror_ = nullptr;
    if (g_session == this) {
      dispatcher_detach();
      g_session = nullptr;
    }
    Tcl_DeleteInterp(interp_);
    throw;
  }
}

Session::~Session() {
  dispatcher_detach();
  drop_error_boxes();
  release_self_owned();
  if (!Tcl_InterpDeleted(interp_)) {
    Tk_Window main_window = Tk_MainWindow(interp_);
    if (main_window != nullptr) Tk_DestroyWindow(main_window);
  }
  delete wheel_;
  delete askstring_;
  delete bgerror_;
  g_session = nullptr;
  Tcl_DeleteInterp(interp_);
  // Let Tcl finish the deferred parts of the deletion.
  while (Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_IDLE_EVENTS | TCL_TIMER_EVENTS) != 0) {
  }
}

void Session::main_loop() { Tk_MainLoop(); }

Tcl_Interp* interp() {
  if (g_session == nullptr || Tcl_InterpDeleted(g_session->interp())) {
    throw TclError("no Tk session");
  }
  return g_session->interp();
}

bool interp_alive() { return g_session != nullptr && !Tcl_InterpDeleted(g_session->interp()); }

bool tk_alive() {
  if (!interp_alive()) return false;
  // Tk_MainWindow leaves a message in the result when there is no window: keep the caller's.
  Tcl_Interp* in = g_session->interp();
  const Tcl_InterpState saved = Tcl_SaveInterpState(in, TCL_OK);
  const bool alive = Tk_MainWindow(in) != nullptr;
  Tcl_RestoreInterpState(in, saved);
  return alive;
}

Obj eval(const std::vector<Obj>& words) {
  Tcl_Interp* in = interp();
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Obj& word : words) {
    if (word.is_null()) throw TclError("null word in a Tcl command");
    objv.push_back(word.get());
  }
  const int code = Tcl_EvalObjv(in, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  Obj result = Obj::adopt(Tcl_GetObjResult(in));
  Tcl_ResetResult(in);
  if (code == TCL_ERROR) {
    std::string head = words.empty() ? std::string() : words[0].str();
    if (words.size() > 1) head += " " + words[1].str();
    throw TclError(head + ": " + result.str());
  }
  return result;
}

void update() {
  while (Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_ALL_EVENTS) != 0) {
  }
}

void report_error(const std::string& where, const std::string& what) noexcept {
  try {
    std::string line = app::text::one_line("tarnlow: " + where + ": " + what);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    std::fputs("tarnlow: error while reporting an error\n", stderr);
  }
}

}  // namespace app::ui::tk
