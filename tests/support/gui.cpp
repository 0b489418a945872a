/*
 * Drives a real Tk interface from a test. Canned answers wait in queues; the constructor replaces
 * the dialog commands with callbacks that log each call and pop the next answer, so answers must
 * be queued before the code that opens the dialog runs. The widget helpers search the live widget
 * tree, act on what they find and let the event loop catch up through pump(). The probe adds a
 * thread of its own that posts to the window's thread, and the two meet in a shared, mutex-guarded
 * State.
 */
#include "support/gui.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <iostream>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "app/ui/busy_worker.h"
#include "app/ui/tk/dispatcher.h"
#include "app/ui/tk/prompt.h"

namespace testing_support {

namespace tk = app::ui::tk;

namespace {

// Reads the words as option and value pairs and drops a last word without a value. {"-title",
// "Save", "-parent"} gives only title = Save, and a repeated option keeps its last value.
DialogCall record(const std::string& name, const std::vector<tk::Obj>& args) {
  DialogCall call{name, {}};
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    std::string key = args[i].str();
    if (!key.empty() && key[0] == '-') key.erase(0, 1);
    call.options[key] = args[i + 1].str();
  }
  return call;
}

}  // namespace

// The display, the data folder and the Tk session are members, so they are already up when this
// body registers its commands. The callbacks hold `this`, so the session must stay at its address
// while they exist.
GuiSession::GuiSession() {
  // Workers at the window's priority: a wait for a long work then lasts as long as the work,
  // not as long as a loaded machine leaves a niced thread waiting.
  app::ui::set_worker_nice_for_testing(0);
  recorders_.push_back(tk::Command::named(tk::kAskStringCommand, [this](const std::vector<tk::Obj>& args) {
    dialogs_.push_back(record("askstring", args));
    std::optional<std::string> text;
    if (!prompt_answers_.empty()) {
      text = prompt_answers_.front();
      prompt_answers_.pop_front();
    }
    // The list keeps Cancel apart from an empty text: Cancel is a list with no element, an empty
    // text a list with one empty element.
    return text ? tk::list(*text) : tk::list();
  }));
  for (const char* command : {"tk_messageBox", "tk_getOpenFile", "tk_getSaveFile", "tk_chooseColor"}) {
    const std::string name = command;
    recorders_.push_back(tk::Command::named("::" + name, [this, name](const std::vector<tk::Obj>& args) {
      dialogs_.push_back(record(name, args));
      // The first call for a command creates its empty queue here, which then falls through to the
      // default answer below.
      auto& queue = answers_[name];
      if (!queue.empty()) {
        // Copied before pop_front(), which destroys the element that front() refers to.
        const std::string value = queue.front();
        queue.pop_front();
        return tk::Obj(value);
      }
      return tk::Obj(name == "tk_messageBox" ? "ok" : "");
    }));
  }
}

std::vector<DialogCall> GuiSession::dialogs_of(const std::string& command) const {
  std::vector<DialogCall> out;
  for (const DialogCall& call : dialogs_) {
    if (call.command == command) out.push_back(call);
  }
  return out;
}

// Keys are the bare command names without "::". Answers queued here under "askstring" are not
// read, as the prompt takes its own from answer_prompt().
void GuiSession::answer(const std::string& command, const std::string& value) {
  answers_[command].push_back(value);
}

void GuiSession::answer_prompt(const std::optional<std::string>& text) { prompt_answers_.push_back(text); }

// Going through Tcl objects leaves the quoting to Tcl, so a path with a space stays one element.
std::string tcl_list(const std::vector<std::string>& items) {
  std::vector<tk::Obj> objs(items.begin(), items.end());
  return tk::make_list(objs).str();
}

void pump() { tk::update(); }

// The condition is tested after an update and before the clock, so even a zero timeout gives it
// one chance, and success on the last round wins over the expired deadline.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    tk::update();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Puts each child directly before its own subtree and leaves `under` itself out: children a
// (holding a1) and b give a, a1, b. find_by_text() relies on this order for its "first" match.
std::vector<tk::Widget> descendants(const tk::Widget& under) {
  std::vector<tk::Widget> out;
  for (const tk::Widget& child : under.children()) {
    out.push_back(child);
    for (const tk::Widget& grandchild : descendants(child)) out.push_back(grandchild);
  }
  return out;
}

std::vector<tk::Widget> find_all_by_text(const std::string& text, const tk::Widget& under) {
  std::vector<tk::Widget> out;
  for (const tk::Widget& w : descendants(under)) {
    // Caught per widget, so one class without the option does not end the search.
    try {
      if (w.cget("-text").str() == text) out.push_back(w);
    } catch (const tk::TclError&) {
      // no -text option
    }
  }
  return out;
}

std::optional<tk::Widget> find_by_text(const std::string& text, const tk::Widget& under) {
  auto all = find_all_by_text(text, under);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::string widget_class(const tk::Widget& w) { return tk::call("winfo", "class", w.path()).str(); }

void invoke(const tk::Widget& button) {
  button("invoke");
  pump();
}

// Text set through the entry's own commands raises no key event, so the release is generated by
// hand for bindings that wait for it. The text goes in as one piece, with one event for the whole.
void type_into(const tk::Widget& entry, const std::string& text) {
  entry("delete", 0, "end");
  entry("insert", "end", text);
  tk::call("event", "generate", entry.path(), "<KeyRelease>");
  pump();
}

// Owned jointly by the probe, its thread and every closure still queued, so a post that runs after
// the probe is gone still writes to live memory. `stop` is atomic because the loop reads it
// without the lock; the other fields are touched only under `mutex`.
struct AnswerProbe::State {
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::chrono::steady_clock::duration longest{0};
  std::chrono::steady_clock::duration longest_wall{0};
  int answered = 0;
};

AnswerProbe::AnswerProbe() : state_(std::make_shared<State>()) {
  // Taken here and not in the lambda, where it would name the probe's thread instead of the
  // window's.
  const pid_t window_thread = static_cast<pid_t>(::syscall(SYS_gettid));
  thread_ = std::thread([state = state_, window_thread] {
    while (!state->stop) {
      const auto sent = std::chrono::steady_clock::now();
      const auto queued = cpu_queue_wait(window_thread);
      // The closure runs on the window's thread, so cpu_queue_wait() without an argument reads the
      // same counter that was sampled by id above. If 120 ms passed and the counter rose from 100
      // to 130 ms, `own` is 90 ms and `waited` 120 ms.
      app::ui::tk::post([state, sent, queued] {
        const auto waited = std::chrono::steady_clock::now() - sent;
        // A wait of the window's thread that began before `sent` is counted whole here; the
        // answer is then shorter by at most that part, never longer.
        const auto own = std::max<std::chrono::steady_clock::duration>(
            std::chrono::steady_clock::duration(0), waited - (cpu_queue_wait() - queued));
        const std::lock_guard lock(state->mutex);
        // The two maxima are kept separately and may come from different posts.
        state->longest = std::max(state->longest, own);
        state->longest_wall = std::max(state->longest_wall, waited);
        ++state->answered;
      });
      // The sender does not wait for its answers. While the window is blocked for 500 ms the posts
      // pile up, and the earliest of them shows nearly the whole block.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

AnswerProbe::~AnswerProbe() {
  // Must come before the join, which would otherwise never return. The thread sees it after its
  // current sleep, about 20 ms at most.
  state_->stop = true;
  thread_.join();
}

std::chrono::milliseconds AnswerProbe::longest() const {
  const std::lock_guard lock(state_->mutex);
  return std::chrono::duration_cast<std::chrono::milliseconds>(state_->longest);
}

std::chrono::milliseconds AnswerProbe::longest_wall() const {
  const std::lock_guard lock(state_->mutex);
  return std::chrono::duration_cast<std::chrono::milliseconds>(state_->longest_wall);
}

int AnswerProbe::answered() const {
  const std::lock_guard lock(state_->mutex);
  return state_->answered;
}

// The getters lock one after another. The mutex is not recursive, so holding it around these calls
// would deadlock.
std::chrono::milliseconds AnswerProbe::report(const std::string& what) const {
  const std::chrono::milliseconds worst = longest();
  std::cout << "[ probe    ] " << what << ": longest answer " << worst.count() << " ms (" << longest_wall().count()
            << " ms on the clock) over " << answered() << " posts\n";
  return worst;
}

std::chrono::milliseconds milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// The modifier goes only into the press: "Shift-" with button 5 sends <Shift-ButtonPress-5> and
// then a plain <ButtonRelease-5>.
void wheel_notch(const app::ui::tk::Widget& w, int button, const std::string& modifier, int x, int y) {
  const std::string number = std::to_string(button);
  app::ui::tk::call("event", "generate", w.path(), "<" + modifier + "ButtonPress-" + number + ">", "-x", x, "-y", y);
  app::ui::tk::call("event", "generate", w.path(), "<ButtonRelease-" + number + ">", "-x", x, "-y", y);
  pump();
}

}  // namespace testing_support
