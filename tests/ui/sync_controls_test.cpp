// Sync Now, the automatic sync and Refresh: admission, progress, results and reloads.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "window_fixture.h"

namespace tk = app::ui::tk;
using app::ui::AppWindow;
using app::ui::ProgressFn;
using app::ui::SyncOutcome;
using testing_support::GuiSession;
using testing_support::pump;
using testing_support::pump_until;
using window_testing::FakeBackend;

namespace {

// The bar counts as shown when its parent has exactly two packed children, so the parent must
// otherwise pack just one widget. Packing another widget in that row would break every check that
// uses this.
bool bar_shown(const AppWindow& w) {
  return tk::strings(tk::call("pack", "slaves", tk::call("winfo", "parent", w.sync_progress().path()).str()))
             .size() == 2;
}
std::string state(const tk::Widget& button) { return button.cget("-state").str(); }

// A thread-safe gate a fake worker waits at, step by step.
class Gate {
 public:
  // Permits are counted, so a step opened before the worker reaches wait() is kept, and the worker
  // passes at once instead of missing the wake-up.
  void open_one() {
    std::lock_guard<std::mutex> lock(m_);
    ++permits_;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate guards against spurious wake-ups, and since each passing waiter takes one
    // permit, one open_one() lets exactly one wait() through.
    cv_.wait(lock, [&] { return permits_ > 0; });
    --permits_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int permits_ = 0;
};

// The fake holds the worker's job in fake.jobs until run_job(), so the run stays open for as long
// as the test needs. That makes it possible to press the other controls in the middle of a run
// without any timing.
TEST(SyncControls, OneRunAtATimeAndOtherPressesAreIgnored) {
  GuiSession gui;
  FakeBackend fake;
  AppWindow window(fake.services());
  pump();
  testing_support::invoke(window.sync_button());
  EXPECT_TRUE(window.sync_in_progress());
  EXPECT_EQ(state(window.sync_button()), "disabled");
  // Refresh keeps its normal look during a sync. The press below is therefore really delivered,
  // and it is the window's own check of the running state that must ignore it.
  EXPECT_EQ(state(window.refresh_button()), "normal");
  EXPECT_EQ(window.sync_status_var().get(), "Syncing...");
  ASSERT_EQ(fake.jobs.size(), 1u);

  // Refresh, Sync Now and a timer tick during the run change nothing and start nothing.
  testing_support::invoke(window.refresh_button());
  // These two are called directly because the disabled button would swallow a press and the timer
  // would have to be waited for.
  window._sync_now();
  window._auto_sync_tick();
  EXPECT_EQ(fake.jobs.size(), 1u);
  EXPECT_EQ(window.sync_status_var().get(), "Syncing...");
  EXPECT_TRUE(gui.dialogs().empty());

  fake.run_job();
  // The result reaches the window through the event loop, so the run is still marked as going
  // until events are pumped.
  ASSERT_TRUE(pump_until([&] { return !window.sync_in_progress(); }));
  EXPECT_EQ(state(window.sync_button()), "normal");
  EXPECT_EQ(window.sync_status_var().get(), "Last synced: just now");

  // The same the other way round: Sync Now during a refresh does nothing.
  testing_support::invoke(window.refresh_button());
  EXPECT_EQ(state(window.refresh_button()), "disabled");
  EXPECT_EQ(state(window.sync_button()), "normal");
  EXPECT_EQ(window.sync_status_var().get(), "Refreshing...");
  testing_support::invoke(window.sync_button());
  // The one job is the refresh: the finished sync job has left the list, and the ignored press
  // added none.
  EXPECT_EQ(fake.jobs.size(), 1u);
  EXPECT_EQ(window.sync_status_var().get(), "Refreshing...");
  fake.run_job();
  ASSERT_TRUE(pump_until([&] { return !window.sync_in_progress(); }));
  EXPECT_EQ(window.sync_status_var().get(), "Refreshed");
}

// The worker and the test move in lockstep: the worker waits at the gate before each report, and
// the test opens it once per step and pumps until that step is on screen. Without the gate, later
// reports could overwrite 0 of 45 or 40 of 45 before they were seen.
TEST(SyncControls, ProgressBarIsShownAdvancedAndHiddenInOrder) {
  GuiSession gui;
  FakeBackend fake;
  Gate gate;
  const int steps[][2] = {{0, 45}, {40, 45}, {45, 45}};
  fake.sync = [&](const ProgressFn& progress) {
    for (const auto& step : steps) {
      gate.wait();
      progress(step[0], step[1]);
    }
    // A fourth wait, after the three reports, holds the run open at 45 of 45. Otherwise the run
    // could end and hide the bar before the test had looked at the full one.
    gate.wait();
    return SyncOutcome{true, std::nullopt};
  };
  AppWindow window(fake.services());
  pump();
  // Drops the reloads recorded while the window was starting, so that the last check sees only
  // those the sync caused.
  fake.reloads.clear();
  testing_support::invoke(window.sync_button());
  // Starting a run does not show the bar; the first progress report does.
  EXPECT_FALSE(bar_shown(window));
  std::thread worker(fake.jobs.at(0));
  for (const auto& step : steps) {
    gate.open_one();
    // Both conditions are needed: a value of 0 can already be there before the first report, so
    // the value alone would not prove that the report had arrived.
    ASSERT_TRUE(pump_until([&] { return window.sync_progress().cget("-value").to_double() == step[0] && bar_shown(window); }))
        << step[0];
    EXPECT_EQ(window.sync_progress().cget("-maximum").to_double(), step[1]);
  }
  gate.open_one();
  worker.join();
  ASSERT_TRUE(pump_until([&] { return !window.sync_in_progress(); }));
  EXPECT_FALSE(bar_shown(window));
  EXPECT_EQ(window.sync_status_var().get(), "Last synced: just now");
  // A successful sync reloads the dashboard only.
  EXPECT_EQ(fake.reloads, std::vector<std::string>{"dashboard"});
}

TEST(SyncControls, NothingToPushNeverShowsTheBar) {
  GuiSession gui;
  FakeBackend fake;
  AppWindow window(fake.services());
  testing_support::invoke(window.sync_button());
  bool ever_shown = false;
  // The worker ends before any event is handled, so whatever it handed over is still waiting for
  // the loop below.
  std::thread worker(fake.jobs.at(0));
  worker.join();
  while (window.sync_in_progress()) {
    // Events are handled one at a time with a look at the bar after each, because a bar shown and
    // hidden again within one longer pump would go unnoticed.
    Tcl_DoOneEvent(TCL_DONT_WAIT);
    ever_shown = ever_shown || bar_shown(window);
  }
  EXPECT_FALSE(ever_shown);
  EXPECT_EQ(window.sync_status_var().get(), "Last synced: just now");
}

// A run started by the user replaces the status with the error, or with "Sync failed" when the
// error is missing or empty or the sync throws. A silent run that fails leaves the status as it
// was, and neither kind opens a dialog.
TEST(SyncControls, FailureTextsDependOnSilence) {
  struct Case {
    const char* what;
    bool silent;
    std::string before;
    std::function<SyncOutcome(const ProgressFn&)> sync;
    std::string after;
  };
  const auto offline = [](const ProgressFn&) { return SyncOutcome{false, std::string("Offline — no internet connection.")}; };
  const auto empty_error = [](const ProgressFn&) { return SyncOutcome{false, std::string("")}; };
  const auto no_error = [](const ProgressFn&) { return SyncOutcome{false, std::nullopt}; };
  const auto throws = [](const ProgressFn&) -> SyncOutcome { throw std::runtime_error("database disk image is malformed"); };
  // A service's error of several lines shows on the header's one line.
  const auto lines = [](const ProgressFn&) {
    // Each run of line breaks or control characters becomes one space: "\r\n", then U+2028, then
    // "\x0b\x1b" give "Maintenance back at 10:00 today sorry". A hex escape takes all hex digits
    // after it, so the word after "\x1b" must not begin with a to f.
    return SyncOutcome{false, std::string("Maintenance\r\nback at 10:00\u2028today\x0b\x1bsorry")};
  };
  const Case cases[] = {
      {"offline", false, "", offline, "Offline — no internet connection."},
      {"error of several lines", false, "", lines, "Maintenance back at 10:00 today sorry"},
      {"empty error", false, "", empty_error, "Sync failed"},
      {"no error", false, "", no_error, "Sync failed"},
      {"unexpected failure", false, "", throws, "Sync failed"},
      {"silent offline", true, "Last synced: just now", offline, "Last synced: just now"},
      {"silent unexpected", true, "", throws, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiSession gui;
    FakeBackend fake;
    fake.sync = c.sync;
    AppWindow window(fake.services());
    // Puts the earlier success text in place through the result handler, without running a job, so
    // the silent case has a status to keep.
    if (!c.before.empty()) window._handle_sync_result(SyncOutcome{true, std::nullopt});
    ASSERT_EQ(window.sync_status_var().get(), c.before);
    // Captured and thrown away, so that anything the failing cases write to stderr stays out of
    // the test output.
    testing::internal::CaptureStderr();
    window._sync_now(c.silent);
    fake.run_job();
    ASSERT_TRUE(pump_until([&] { return !window.sync_in_progress(); }));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(window.sync_status_var().get(), c.after);
    EXPECT_EQ(state(window.sync_button()), "normal");
    EXPECT_FALSE(bar_shown(window));
    EXPECT_TRUE(gui.dialogs().empty());
  }
}

TEST(SyncControls, AutomaticTicksRunSilentlyAndSkipWhileARunIsGoing) {
  GuiSession gui;
  FakeBackend fake;
  fake.interval_ms = 20;
  AppWindow window(fake.services());
  ASSERT_TRUE(pump_until([&] { return !fake.jobs.empty(); }));
  EXPECT_EQ(window.sync_status_var().get(), "");  // silent: no "Syncing..."
  EXPECT_EQ(state(window.sync_button()), "disabled");
  // Further ticks while the run lasts start nothing, but the timer keeps ticking.
  const auto pending_timers = [] { return tk::strings(tk::call("after", "info")).size(); };
  // The condition is never true, so this simply pumps for 120 ms, about six intervals of 20 ms.
  pump_until([] { return false; }, std::chrono::milliseconds(120));
  EXPECT_EQ(fake.jobs.size(), 1u);
  EXPECT_GE(pending_timers(), 1u);
  fake.run_job();
  // The run ends (a silent success still says so) and a later tick starts the next run.
  ASSERT_TRUE(pump_until([&] { return fake.jobs.size() == 1u; }));
  // The next run has already started, yet the text of the first one still stands, since a silent
  // start does not write "Syncing...".
  EXPECT_EQ(window.sync_status_var().get(), "Last synced: just now");
  EXPECT_TRUE(window.sync_in_progress());
}

TEST(SyncControls, AWorkerThatCannotStartLeavesNothingStuck) {
  GuiSession gui;
  FakeBackend fake;
  fake.refuse_threads = true;
  AppWindow window(fake.services());
  testing::internal::CaptureStderr();
  testing_support::invoke(window.sync_button());
  testing::internal::GetCapturedStderr();
  // No events are pumped after the press, so the failed start must be cleaned up before the
  // button's command returns.
  EXPECT_FALSE(window.sync_in_progress());
  EXPECT_EQ(state(window.sync_button()), "normal");
  EXPECT_EQ(window.sync_status_var().get(), "Sync failed");

  testing_support::invoke(window.refresh_button());
  EXPECT_FALSE(window.sync_in_progress());
  EXPECT_EQ(state(window.refresh_button()), "normal");
  EXPECT_EQ(window.sync_status_var().get(), "Refresh failed");
  // One box after both failures: the refresh reports in a dialog, while the failed sync showed its
  // text in the status alone.
  ASSERT_EQ(gui.dialogs_of("tk_messageBox").size(), 1u);
  EXPECT_EQ(gui.dialogs()[0].option("title"), "Refresh failed");
  EXPECT_EQ(gui.dialogs()[0].option("icon"), "error");
}

TEST(SyncControls, RefreshSummaryTexts) {
  struct Case {
    // In the order customer files, invoices, expense entries, payments. Kinds with a count of zero
    // are left out, and four zeros give an empty text.
    int counts[4];
    std::string text;
  };
  const std::string tail = " deleted on the web dashboard have been removed here too.";
  const Case cases[] = {
      {{0, 0, 0, 0}, ""},
      {{1, 1, 1, 1}, "1 customer file, 1 invoice, 1 expense entry, 1 payment" + tail},
      {{2, 0, 1, 0}, "2 customer files, 1 expense entry" + tail},
      {{0, 12, 0, 3}, "12 invoices, 3 payments" + tail},
      {{0, 0, 2, 0}, "2 expense entries" + tail},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::ui::refresh_summary(c.counts[0], c.counts[1], c.counts[2], c.counts[3]), c.text);
  }
}

TEST(SyncControls, RefreshOutcomesReloadAndReport) {
  struct Case {
    const char* what;
    // The four passes return how many records they removed, in the order of the summary: 2, 0, 1,
    // 0 reads "2 customer files, 1 expense entry". A pass that throws fails the whole refresh, so
    // the 3 and 1 counted before it are not reported and nothing is reloaded.
    std::function<int()> passes[4];
    std::string status;
    std::vector<std::string> reloads;
    std::string box_title;
    std::string box_message;
  };
  const auto zero = [] { return 0; };
  // Compared as a vector, so the order of the reloads counts too.
  const std::vector<std::string> all{"dashboard", "customers", "expenses", "settings"};
  const Case cases[] = {
      {"removed some", {[] { return 2; }, zero, [] { return 1; }, zero}, "Refreshed", all, "Refreshed",
       "2 customer files, 1 expense entry deleted on the web dashboard have been removed here too."},
      {"removed nothing", {zero, zero, zero, zero}, "Refreshed", all, "", ""},
      {"third pass fails",
       {[] { return 3; }, [] { return 1; }, []() -> int { throw std::runtime_error("HTTP 502"); }, zero},
       "Refresh failed", {}, "Refresh failed", "HTTP 502"},
      {"empty error text", {[]() -> int { throw std::runtime_error(""); }, zero, zero, zero}, "Refresh failed", {},
       "Refresh failed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiSession gui;
    FakeBackend fake;
    for (int i = 0; i < 4; ++i) fake.passes[i] = c.passes[i];
    AppWindow window(fake.services());
    pump();
    fake.reloads.clear();
    testing_support::invoke(window.refresh_button());
    fake.run_job();
    ASSERT_TRUE(pump_until([&] { return !window.sync_in_progress(); }));
    EXPECT_EQ(window.sync_status_var().get(), c.status);
    EXPECT_EQ(fake.reloads, c.reloads);
    EXPECT_EQ(state(window.refresh_button()), "normal");
    const auto boxes = gui.dialogs_of("tk_messageBox");
    // An empty title stands for no box at all. An empty message does not: a failure without a text
    // still opens its box.
    if (c.box_title.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].option("title"), c.box_title);
      EXPECT_EQ(boxes[0].option("message"), c.box_message);
      EXPECT_EQ(boxes[0].option("icon"), c.status == "Refreshed" ? "info" : "error");
    }
  }
}

// Uses the real thread starter in place of the fake's job list. The gate holds the worker between
// its two reports, so the bar and the ignored refresh can be checked while the thread is alive.
TEST(SyncControls, RealWorkerThreadsHandBackThroughTheEventLoop) {
  GuiSession gui;
  FakeBackend fake;
  Gate gate;
  std::thread::id worker_thread;
  fake.sync = [&](const ProgressFn& progress) {
    worker_thread = std::this_thread::get_id();
    progress(0, 2);
    gate.wait();
    progress(2, 2);
    return SyncOutcome{true, std::nullopt};
  };
  auto services = fake.services();
  // Must be replaced before the window is built from these services.
  services.start_worker = app::ui::start_detached_worker;
  AppWindow window(services);
  testing_support::invoke(window.sync_button());
  ASSERT_TRUE(pump_until([&] { return bar_shown(window); }));
  EXPECT_EQ(app::ui::workers_running(), 1);
  testing_support::invoke(window.refresh_button());  // ignored while the real worker runs
  EXPECT_EQ(window.sync_status_var().get(), "Syncing...");
  gate.open_one();
  ASSERT_TRUE(pump_until([&] { return !window.sync_in_progress(); }));
  // Read after the run has ended, by which time the worker has long stored its id.
  EXPECT_NE(worker_thread, std::this_thread::get_id());
  EXPECT_EQ(window.sync_status_var().get(), "Last synced: just now");
  // The worker may still be counted for a moment after its result has arrived, hence the wait. It
  // also keeps the thread from outliving the locals that the fake sync holds by reference.
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }));
}

}  // namespace
