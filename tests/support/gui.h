#pragma once
// GUI test harness: a real Tk interpreter on the test's display (Xvfb in CI), a fresh data
// folder, the standard dialogs replaced by recorders, and helpers to find, invoke and type
// into widgets and to pump the event loop.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/tk/command.h"
#include "app/ui/tk/interp.h"
#include "app/ui/tk/widget.h"
#include "support/own_time.h"
#include "support/private_display.h"
#include "support/temp_dir.h"

namespace testing_support {

// One call of a standard dialog: the command ("tk_messageBox", "tk_getOpenFile",
// "tk_getSaveFile", "tk_chooseColor", "askstring" for the text prompt) and its options without
// the leading dash.
struct DialogCall {
  std::string command;
  std::map<std::string, std::string> options;
  std::string option(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
  }
};

class GuiSession {
 public:
  GuiSession();

  const std::filesystem::path& data_dir() const { return data_.path(); }

  // Dialog calls so far, in order; answers are queued per command ("yes", a file path ...).
  // Without a queued answer tk_messageBox answers "ok", the file and colour choosers "" and
  // the text prompt Cancel. Several files for tk_getOpenFile -multiple: tcl_list({...}).
  const std::vector<DialogCall>& dialogs() const { return dialogs_; }
  std::vector<DialogCall> dialogs_of(const std::string& command) const;
  void answer(const std::string& command, const std::string& value);
  void clear_dialogs() { dialogs_.clear(); }
  // Queues the next answer of the text prompt (askstring): the text typed, or nullopt = Cancel.
  void answer_prompt(const std::optional<std::string>& text);

 private:
  // First, so that the session below opens the display of this process's own.
  struct OwnDisplay {
    OwnDisplay() { use_private_display(); }
  } display_;
  TempDataDir data_;
  app::ui::tk::Session session_;
  std::vector<DialogCall> dialogs_;
  std::map<std::string, std::deque<std::string>> answers_;
  std::deque<std::optional<std::string>> prompt_answers_;
  // Declared after session_, so the recorders are deleted while the interpreter still lives.
  std::vector<app::ui::tk::Command> recorders_;
};

// The Tcl list of `items` as text, as tk_getOpenFile -multiple answers.
std::string tcl_list(const std::vector<std::string>& items);

// A stand-in for a user poking the window: from a thread of its own it posts to the GUI thread
// every 20 ms and records how long each post waited for its turn. Construct it on the GUI
// thread. longest() is the window's worst answer time since the probe started, less the time
// the window's thread spent waiting for a CPU meanwhile (see OwnTime): work or a wait on that
// thread shows whole, a loaded machine's scheduling does not. longest_wall() keeps that too.
// Pump first, so that late posts are counted. Posts are answered wherever the window answers:
// pump() and any event loop it runs.
class AnswerProbe {
 public:
  AnswerProbe();
  ~AnswerProbe();
  AnswerProbe(const AnswerProbe&) = delete;
  AnswerProbe& operator=(const AnswerProbe&) = delete;

  std::chrono::milliseconds longest() const;
  std::chrono::milliseconds longest_wall() const;
  int answered() const;
  // Prints "[ probe    ] <what>: longest answer N ms (W ms on the clock) over M posts" for the
  // test log and returns longest().
  std::chrono::milliseconds report(const std::string& what) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Whole milliseconds since `start` on the steady clock: the time of the work whose window
// answers an AnswerProbe bounds.
std::chrono::milliseconds milliseconds_since(std::chrono::steady_clock::time_point start);

// Processes every pending event and idle callback.
void pump();
// Pumps until `condition` holds; false on time-out.
bool pump_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// The first widget under `under` (depth first, children in creation order) whose -text
// option equals `text`.
std::optional<app::ui::tk::Widget> find_by_text(const std::string& text,
                                                const app::ui::tk::Widget& under = app::ui::tk::root());
// Every widget under `under` (depth first) whose -text equals `text`.
std::vector<app::ui::tk::Widget> find_all_by_text(const std::string& text,
                                                  const app::ui::tk::Widget& under = app::ui::tk::root());
// All descendants of `under`, depth first.
std::vector<app::ui::tk::Widget> descendants(const app::ui::tk::Widget& under);
// Widget class (winfo class), e.g. "TLabel".
std::string widget_class(const app::ui::tk::Widget& w);

// Runs a button's command and pumps.
void invoke(const app::ui::tk::Widget& button);
// Replaces an entry's text, sends <KeyRelease> and pumps.
void type_into(const app::ui::tk::Widget& entry, const std::string& text);
// "event generate" on `w` with option words, then pumps.
template <typename... A>
void generate(const app::ui::tk::Widget& w, const char* event, const A&... options) {
  app::ui::tk::call("event", "generate", w.path(), event, options...);
  pump();
}

// One notch of the mouse wheel over `w` as X11 reports it: button 4 (up) or 5 (down) pressed
// and released at (x, y) of `w`, with an optional modifier ("Shift-"); then pumps.
void wheel_notch(const app::ui::tk::Widget& w, int button, const std::string& modifier = "", int x = 3, int y = 3);

}  // namespace testing_support
