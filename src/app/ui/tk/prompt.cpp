/*
 * Shows a modal one-line text prompt and returns what was typed. ask_string() goes through a Tcl
 * command, which reads its options and runs a nested event loop until the window is destroyed. OK,
 * Cancel and the close control all finish by destroying that window, so the wait has a single end
 * condition. The answer travels back as a list, which keeps an empty text apart from a cancelled
 * prompt.
 */
#include "app/ui/tk/prompt.h"

#include <algorithm>
#include <map>

#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/placement.h"
#include "app/ui/tk/variable.h"
#include "app/utils/text.h"

namespace app::ui::tk {

namespace {

std::map<std::string, std::string> read_options(const std::vector<Obj>& args) {
  std::map<std::string, std::string> out;
  // Words are read in pairs: a last word without a partner is ignored, and a repeated option keeps
  // its later value.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) out[args[i].str()] = args[i + 1].str();
  return out;
}

// Builds the prompt window, waits until it is closed and returns the answer list. Runs as a
// Command, whose scope already holds disposals back while the window is open.
Obj run_prompt(const std::string& parent, const std::string& title, const std::string& prompt,
               const std::string& initial) {
  const std::string owner = call("winfo", "toplevel", parent).str();
  const Widget top = Widget::create("toplevel", Widget(owner));
  // Kept hidden until it is filled and centred, so it does not appear at one place and then jump.
  call("wm", "withdraw", top.path());
  call("wm", "title", top.path(), title);
  call("wm", "transient", top.path(), owner);
  call("wm", "resizable", top.path(), 0, 0);

  const Widget body = Widget::create("ttk::frame", top, "-padding", 14);
  body.pack("-fill", "both", "-expand", 1);
  Widget::create("ttk::label", body, "-text", prompt, "-wraplength", 420, "-justify", "left")
      .grid("-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "w", "-pady", list(0, 6));
  FieldVar text(initial);
  const Widget entry = Widget::create("ttk::entry", body, "-textvariable", text.name(), "-width", 40);
  entry.grid("-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady", list(0, 12));

  bool ok = false;
  std::string answer;
  // The callbacks capture locals by reference. That holds because this function does not return
  // normally until the window, and with it the widgets that call them, is gone.
  const Command ok_cmd(
      [&](const std::vector<Obj>&) {
        ok = true;
        // The text is read before the window is destroyed; `ok` and `answer` outlive it and are
        // examined after the wait.
        answer = text.get();
        top.destroy();
      },
      "prompt OK");
  const Command cancel_cmd([&](const std::vector<Obj>&) { top.destroy(); }, "prompt Cancel");

  const Widget buttons = Widget::create("ttk::frame", body);
  buttons.grid("-row", 2, "-column", 0, "-columnspan", 2, "-sticky", "e");
  Widget::create("ttk::button", buttons, "-text", "OK", "-width", 10, "-command", ok_cmd.name())
      .pack("-side", "left", "-padx", list(0, 6));
  Widget::create("ttk::button", buttons, "-text", "Cancel", "-width", 10, "-command", cancel_cmd.name())
      .pack("-side", "left");
  body.column_weight(0, 1);

  top.bind("<Return>", ok_cmd);
  top.bind("<KP_Enter>", ok_cmd);
  top.bind("<Escape>", cancel_cmd);
  call("wm", "protocol", top.path(), "WM_DELETE_WINDOW", cancel_cmd.name());

  // Remembered before the entry takes the focus, so it can be given back at the end.
  const std::string old_focus = call("focus").str();
  center_over(top, owner);
  call("wm", "deiconify", top.path());
  entry("selection", "range", 0, "end");
  entry("icursor", "end");
  call("focus", entry.path());
  try {
    // A grab on a window that is not yet viewable fails in Tk, so visibility is awaited first.
    // Events run during that wait, so the user may already have closed the prompt.
    call("tkwait", "visibility", top.path());
    call("focus", "-force", entry.path());
    call("grab", "set", top.path());
  } catch (const TclError&) {
    // Closed at once, or another application holds the grab: still usable, just not exclusive.
  }
  // Waiting on a window that no longer exists is an error in Tk, hence the check.
  if (top.exists()) call("tkwait", "window", top.path());
  // The nested loop may have destroyed the widget that had the focus, so it is looked up again
  // before it is focused.
  if (!old_focus.empty() && Widget(old_focus).exists()) call("focus", old_focus);
  return ok ? list(answer) : list();
}

}  // namespace

Command make_askstring_command() {
  return Command::named(kAskStringCommand, [](const std::vector<Obj>& args) {
    // Missing options read as empty strings through operator[]; only the parent needs a default,
    // the main window.
    auto options = read_options(args);
    const std::string parent = options["-parent"].empty() ? "." : options["-parent"];
    return run_prompt(parent, options["-title"], options["-prompt"], options["-initial"]);
  });
}

std::optional<std::string> ask_string(const Widget& parent, const std::string& title, const std::string& prompt,
                                      const std::string& initial) {
  // Holds disposals back for the whole call, so the screen that asked is not deleted through
  // dispose() while it waits for the answer.
  const ModalScope modal;
  const std::vector<std::string> answer = strings(
      call(kAskStringCommand, "-parent", parent.path(), "-title", title, "-prompt", prompt, "-initial", initial));
  // OK on an empty entry yields one empty element and returns "", while Cancel yields no element
  // and returns nullopt.
  if (answer.empty()) return std::nullopt;
  return app::text::safe_field_text(answer.front());
}

}  // namespace app::ui::tk
