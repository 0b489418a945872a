// The Tk layer: values as objects, callbacks, variables, errors, the dispatcher and lifetimes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/ui/tk/dispatcher.h"
#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/variable.h"
#include "support/gui.h"

namespace tk = app::ui::tk;
using testing_support::GuiSession;
using testing_support::pump;
using testing_support::pump_until;

namespace {

// Each text breaks a different shortcut: if evaluated as Tcl, the third would create `::pwned`,
// the fourth would fail to parse on its open brace and the fifth could end the process. The NUL
// entry passes its length, 3 + 1 + 6 = 10 bytes, because construction from the bare literal would
// stop at "nul".
const std::vector<std::string> kTexts = {
    "plain",
    "",
    "[set ::pwned 1]",
    "$::env(HOME) {unbalanced \\",
    "\"quoted\" ; exit 3",
    "মেসার্স রহমান ট্রেডার্স ৳১,২৩৪",
    "emoji 🙂 and 𝄞 outside the BMP",
    std::string("nul\0inside", 10),
    "line one\nline two\t%W %d",
};

TEST(TkLayer, TextsTravelVerbatimAndAreNeverEvaluated) {
  GuiSession gui;
  const tk::Widget label = tk::Widget::create("ttk::label", tk::root());
  tk::StringVar var;
  std::vector<std::string> received;
  tk::Command echo([&](const std::vector<tk::Obj>& args) { received.push_back(args.at(0).str()); });
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    label.configure("-text", text);
    EXPECT_EQ(label.cget("-text").str(), text);
    var.set(text);
    EXPECT_EQ(var.get(), text);
    // A list built by joining words with spaces would lose the empty text and split the ones with
    // blanks; three elements must come back whatever the first holds.
    const tk::Obj items = tk::list(text, 10, "bold");
    ASSERT_EQ(items.elements().size(), 3u);
    EXPECT_EQ(items.elements()[0].str(), text);
    tk::call(echo.name(), text);
    EXPECT_EQ(received.back(), text);
  }
  // `::pwned` can exist only if one of the steps above ran the bracketed text as a script.
  EXPECT_FALSE(tk::call("info", "exists", "::pwned").to_bool());
}

TEST(TkLayer, ErrorsBecomeExceptionsWithTclsMessage) {
  GuiSession gui;
  try {
    tk::call("winfo", "children", ".nosuchwidget");
    FAIL() << "expected TclError";
  } catch (const tk::TclError& e) {
    EXPECT_NE(std::string(e.what()).find("bad window path name"), std::string::npos) << e.what();
  }
  // Building an Obj from "abc" is fine; the conversion to a number is what fails.
  EXPECT_THROW(tk::Obj("abc").to_int(), tk::TclError);
  EXPECT_EQ(tk::Obj("42").to_int(), 42);
}

TEST(TkLayer, CallbackExceptionsShowOneErrorBoxAndBackgroundErrorsOnlyALine) {
  GuiSession gui;
  tk::Command throwing([](const std::vector<tk::Obj>&) { throw std::runtime_error("callback broke"); },
                       "test callback");
  // Capture spans both the direct call and the pump, so it catches each error line whether written
  // at once or from the event loop.
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(tk::call(throwing.name()));
  // The box waits until the handler has returned: nothing yet.
  EXPECT_TRUE(gui.dialogs().empty());
  // This script runs only once pump() serves the timer, with no C++ caller to receive its error.
  // The single dialog counted below shows that it adds no box of its own.
  tk::call("after", 0, "error {background broke}");
  pump();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tarnlow: test callback: callback broke\n"), std::string::npos) << err;
  EXPECT_NE(err.find("background broke"), std::string::npos) << err;
  ASSERT_EQ(gui.dialogs().size(), 1u);
  EXPECT_EQ(gui.dialogs()[0].option("title"), "Error");
  EXPECT_EQ(gui.dialogs()[0].option("message"), "callback broke");
  EXPECT_EQ(gui.dialogs()[0].option("icon"), "error");
  // Tk's own error dialog would be a new toplevel.
  EXPECT_EQ(tk::call("winfo", "children", ".").str(), "");
}

TEST(TkLayer, CommandsDieWithTheirOwnerEvenFromInsideTheirCall) {
  GuiSession gui;
  auto owned = std::make_unique<tk::Command>([](const std::vector<tk::Obj>&) {});
  // The name is copied because the Command that supplies it is gone after the reset.
  const std::string name = owned->name();
  EXPECT_TRUE(tk::call("info", "commands", name).str() == name);
  owned.reset();
  EXPECT_EQ(tk::call("info", "commands", name).str(), "");
  EXPECT_THROW(tk::call(name), tk::TclError);

  // A callback that deletes its own command keeps running safely to its end.
  std::unique_ptr<tk::Command> self;
  int after_delete = 0;
  // The lambda destroys the Command that is running it, then still reads `args` and its own
  // capture `after_delete`. Both must outlive the reset, or the 7 passed below would not arrive.
  self = std::make_unique<tk::Command>([&](const std::vector<tk::Obj>& args) {
    self.reset();
    after_delete = static_cast<int>(args.at(0).to_int());
  });
  const std::string self_name = self->name();
  tk::call(self_name, 7);
  EXPECT_EQ(after_delete, 7);
  EXPECT_EQ(tk::call("info", "commands", self_name).str(), "");
}

TEST(TkLayer, VariableWriteTracesSeeWidgetAndCodeWrites) {
  GuiSession gui;
  tk::StringVar var("start");
  std::vector<std::string> seen;
  // The trace reads the variable back, so it records the value as it stands after the write.
  var.on_write([&] { seen.push_back(var.get()); });
  const tk::Widget entry = tk::Widget::create("ttk::entry", tk::root(), "-textvariable", var.name());
  testing_support::type_into(entry, "১২৩ taka");
  var.set("from code");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "from code");
  // Typing may write the variable several times, so the full text need only be among the recorded
  // values.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "১২৩ taka"), seen.end());
  std::string gone_name;
  {
    tk::StringVar gone;
    gone_name = gone.name();
    EXPECT_TRUE(tk::call("info", "exists", gone_name).to_bool());
  }
  EXPECT_FALSE(tk::call("info", "exists", gone_name).to_bool());
}

TEST(TkLayer, PostedFunctionsRunOnTheGuiThreadInOrderAndSkipDeadOwners) {
  GuiSession gui;
  const auto gui_thread = std::this_thread::get_id();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  // Each posted function appends only to its own thread's vector, without a lock, which relies on
  // all of them running on the GUI thread.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<bool> wrong_thread{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop changes it while the workers run.
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        tk::post([&, t, i] {
          if (std::this_thread::get_id() != gui_thread) wrong_thread = true;
          seen[t].push_back(i);
        });
      }
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_TRUE(pump_until([&] {
    for (const auto& s : seen) {
      if (s.size() != kPerThread) return false;
    }
    return true;
  }));
  EXPECT_FALSE(wrong_thread);
  // Order is checked within each worker's posts only; how the four workers interleave is left
  // open.
  for (const auto& s : seen) {
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(s[i], i);
  }

  bool ran = false;
  auto owner = std::make_shared<int>(1);
  std::weak_ptr<int> weak = owner;
  // Joining at once means the function is queued while `owner` is alive. The reset then comes
  // before the pump, so the guard has expired by the time the queue is served.
  std::thread([weak, &ran] { tk::post_guarded(weak, [&ran] { ran = true; }); }).join();
  owner.reset();
  pump();
  EXPECT_FALSE(ran);
}

// Reports its own destruction through the pointer, so the flag must outlive the probe.
struct Probe {
  explicit Probe(bool* deleted) : deleted_(deleted) {}
  ~Probe() { *deleted_ = true; }
  bool* deleted_;
};

TEST(TkLayer, SelfOwnedObjectsAreDeletedAfterTheirToplevelIsDestroyedFromIdle) {
  GuiSession gui;
  bool deleted = false;
  const tk::Widget top = tk::Widget::create("toplevel", tk::root());
  const tk::Widget child = tk::Widget::create("ttk::label", top, "-text", "x");
  // The temporary shared_ptr leaves no reference in the test, so `deleted` turns true as soon as
  // the keeper lets go.
  tk::keep_until_destroyed(top, std::make_shared<Probe>(&deleted));
  child.destroy();
  pump();
  EXPECT_FALSE(deleted);  // a child's <Destroy> is not the toplevel's
  EXPECT_EQ(tk::self_owned_count(), 1u);
  top.destroy();
  EXPECT_FALSE(deleted);  // not from inside Tk's destroy processing
  pump();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(tk::self_owned_count(), 0u);
}

TEST(TkLayer, APostFromAWorkerWakesABlockingEventLoop) {
  GuiSession gui;
  bool ran = false;
  // The 50 ms delay gives the main thread time to block in the event loop before the post arrives.
  std::thread worker([&ran] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tk::post([&ran] { ran = true; });
  });
  tk::call("after", 5000, "list");  // wakes the loop at the latest after 5 s
  const auto start = std::chrono::steady_clock::now();
  // The deadline is tested only between events, so it needs the timer above to end a blocked wait.
  // `ran` can be a plain bool because the posted function runs on this thread.
  while (!ran && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    Tcl_DoOneEvent(TCL_ALL_EVENTS);  // blocks until an event arrives
  }
  worker.join();
  EXPECT_TRUE(ran);
}

}  // namespace
