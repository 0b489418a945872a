// The main window: header, icons, notebook, tab-change reloads and the printer dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/db/database.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/lifetime.h"
#include "window_fixture.h"

namespace tk = app::ui::tk;
using app::ui::AppWindow;
using testing_support::GuiSession;
using testing_support::pump;
using window_testing::FakeBackend;

namespace {

tk::Widget header_frame() {
  const tk::Widget container = tk::root().children().at(0);
  return tk::Widget(tk::call("grid", "slaves", container.path(), "-row", 0, "-column", 0).elements().at(0).str());
}

std::string header_name() {
  return tk::Widget(tk::call("grid", "slaves", header_frame().path(), "-row", 0, "-column", 0).elements().at(0).str())
      .cget("-text")
      .str();
}

// Counts Tk's "font measure" calls while it lives (an execution trace on the font command).
class FontMeasures {
 public:
  FontMeasures()
      : counter_(
            [this](const std::vector<tk::Obj>& args) {
              if (!args.empty() && args[0].elements().size() > 1 && args[0].elements()[1].str() == "measure") ++count_;
            },
            "font measure counter") {
    tk::call("trace", "add", "execution", "font", "enter", counter_.name());
  }
  ~FontMeasures() { tk::call("trace", "remove", "execution", "font", "enter", counter_.name()); }
  FontMeasures(const FontMeasures&) = delete;
  FontMeasures& operator=(const FontMeasures&) = delete;

  int count() const { return count_; }

 private:
  int count_ = 0;
  tk::Command counter_;
};

TEST(AppWindow, HeaderShowsTheStoredCompanyNameOnOneLine) {
  struct Case {
    const char* what;
    bool has_row;
    std::optional<std::string> stored;
    std::string shown;
  };
  const Case cases[] = {
      {"no row", false, std::nullopt, "Halvory Tarnlow"},
      {"empty text", true, std::string(""), ""},
      {"NULL", true, std::nullopt, ""},
      {"Tcl characters", true, std::string("Rahman [exec rm -rf /] {C&F} $env(HOME) \\ \"Ltd\""),
       "Rahman [exec rm -rf /] {C&F} $env(HOME) \\ \"Ltd\""},
      {"Bengali", true, std::string("মেসার্স রহমান ট্রেডার্স 🚢"), "মেসার্স রহমান ট্রেডার্স 🚢"},
      // A synced name's line breaks show as blanks, its control characters as nothing.
      {"line breaks", true, std::string("Rahman\r\nTraders\u2028C&F\x1c\x01Ltd"), "Rahman Traders C&F Ltd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiSession gui;
    if (c.has_row) app::database::set_config("shop_name", c.stored);
    FakeBackend fake;
    AppWindow window(fake.services());
    EXPECT_EQ(header_name(), c.shown);
    EXPECT_EQ(tk::call("wm", "title", ".").str(), "Halvory Tarnlow");
  }
}

TEST(AppWindow, ALongNameGivesWayToTheStatusAndTheButtonsAtTheMinimumWidth) {
  GuiSession gui;
  const std::string name =
      "মেসার্স করিম ট্রেডার্স অ্যান্ড কাস্টমস ক্লিয়ারিং ফরওয়ার্ডিং এজেন্ট লিমিটেড, চট্টগ্রাম";
  app::database::set_config("shop_name", name);
  FakeBackend fake;
  AppWindow window(fake.services());
  tk::call("wm", "geometry", ".", "950x620");
  tk::call("set", window.sync_status_var().name(),
      "Cannot send expense 6f1c2d3e-0000-4000-8000-000000000000 to the web service: \"amount\" is "
      "not a finite number.");
  pump();
  const std::string shown = header_name();
  EXPECT_NE(shown, name);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
  EXPECT_EQ(name.rfind(shown.substr(0, shown.size() - 3), 0), 0u);
  // The title holds the whole name, and here the whole status too, cut in the header as well.
  EXPECT_EQ(tk::call("wm", "title", ".").str(),
            "Halvory Tarnlow \u2014 " + name + " \u2014 " + window.sync_status_var().get());

  const int root_width = tk::call("winfo", "width", ".").to_int();
  const auto right_edge = [](const tk::Widget& w) {
    return tk::call("winfo", "rootx", w.path()).to_int() + tk::call("winfo", "width", w.path()).to_int() -
           tk::call("winfo", "rootx", ".").to_int();
  };
  EXPECT_LE(right_edge(window.sync_button()), root_width);
  EXPECT_GT(tk::call("winfo", "width", window.sync_button().path()).to_int(), 40);
  const tk::Widget status = tk::Widget(tk::call("pack", "slaves", tk::call("winfo", "parent", window.sync_progress().path()).str()).elements().at(0).str());
  EXPECT_GT(tk::call("winfo", "width", status.path()).to_int(), 100);  // a readable part
  // One line: the header is as tall as with a short status.
  const int tall = tk::call("winfo", "height", header_frame().path()).to_int();
  tk::call("set", window.sync_status_var().name(), "Syncing...");
  pump();
  EXPECT_EQ(tk::call("winfo", "height", header_frame().path()).to_int(), tall);
}

TEST(AppWindow, BuildsTheHeaderAndSevenTabsInOrder) {
  GuiSession gui;
  FakeBackend fake;
  AppWindow window(fake.services());
  pump();
  EXPECT_EQ(tk::call("wm", "minsize", ".").str(), "950 620");
  std::vector<std::string> tabs;
  for (const std::string& tab : tk::strings(window.notebook()("tabs"))) {
    tabs.push_back(window.notebook()("tab", tab, "-text").str());
  }
  EXPECT_EQ(tabs, (std::vector<std::string>{"Customer Files", "Dashboard", "Daily Expenses", "Services",
                                            "Monthly Report", "Settings", "Backup"}));
  EXPECT_EQ(window.notebook()("select").str(), window.customers_screen()->frame().path());
  // Header buttons left to right.
  std::vector<std::string> buttons;
  for (int column = 2; column <= 4; ++column) {
    const auto w = tk::call("grid", "slaves", header_frame().path(), "-row", 0, "-column", column).elements().at(0);
    buttons.push_back(tk::Widget(w.str()).cget("-text").str());
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"Printer Settings", "Refresh", "Sync Now"}));
  // At start: empty status, hidden bar, both buttons enabled, dashboard read once.
  EXPECT_EQ(window.sync_status_var().get(), "");
  EXPECT_FALSE(window.sync_progress().mapped());
  EXPECT_EQ(window.sync_button().cget("-state").str(), "normal");
  EXPECT_EQ(window.refresh_button().cget("-state").str(), "normal");
  EXPECT_EQ(fake.totals_reads, 1);
  EXPECT_FALSE(window.sync_in_progress());
}

TEST(AppWindow, PngIconsApplyOnlyWhenAllFourLoad) {
  struct Case {
    const char* what;
    int corrupt;  // index of a file made unreadable, -1 none
    bool missing;
    std::size_t images;
  };
  for (const Case c : {Case{"all present", -1, false, 4}, Case{"one corrupt", 2, false, 0},
                       Case{"all missing", -1, true, 0}}) {
    SCOPED_TRACE(c.what);
    GuiSession gui;
    FakeBackend fake;
    auto services = fake.services();
    if (c.corrupt >= 0) {
      const auto bad = gui.data_dir() / "broken.png";
      std::ofstream(bad) << "not a png";
      services.icon_png_paths[static_cast<std::size_t>(c.corrupt)] = bad;
    }
    if (c.missing) {
      services.icon_path = gui.data_dir() / "none.ico";
      for (auto& p : services.icon_png_paths) p = gui.data_dir() / "none.png";
    }
    AppWindow window(services);
    EXPECT_EQ(window.icon_image_count(), c.images);
    // Photos loaded from files are ours (the theme's come from data): a failed step keeps none.
    std::size_t from_files = 0;
    for (const std::string& name : tk::strings(tk::call("image", "names"))) {
      if (tk::call("image", "type", name).str() == "photo" && !tk::call(name, "cget", "-file").str().empty()) {
        ++from_files;
      }
    }
    EXPECT_EQ(from_files, c.images);
    EXPECT_EQ(tk::strings(window.notebook()("tabs")).size(), 7u);
  }
}

TEST(AppWindow, SelectingATabReloadsExactlyItsPage) {
  GuiSession gui;
  FakeBackend fake;
  AppWindow window(fake.services());
  pump();
  // The first page, reported once by the notebook at start, was filled by its construction.
  EXPECT_EQ(fake.reloads, std::vector<std::string>{});
  auto select = [&](const tk::Widget& page) {
    fake.reloads.clear();
    window.notebook()("select", page.path());
    pump();
    return fake.reloads;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(select(window.dashboard_screen()->frame()), V{"dashboard"});
  EXPECT_EQ(fake.totals_reads, 2);
  EXPECT_EQ(select(window.expenses_screen()->frame()), V{"expenses"});
  EXPECT_EQ(select(window.services_screen()->frame()), V{});
  EXPECT_EQ(select(window.reports_screen()->frame()), V{});
  EXPECT_EQ(select(window.settings_screen()->frame()), V{"settings"});
  EXPECT_EQ(select(window.backup_screen()->frame()), V{});
  // The list view is about to show but is not mapped yet inside the handler: it still reloads.
  EXPECT_FALSE(window.customers_screen()->frame().mapped());
  EXPECT_EQ(select(window.customers_screen()->frame()), V{"customers"});
  // With a customer file open nothing reloads and the file stays open.
  window.customers_screen()->_open_customer("c-1");
  select(window.dashboard_screen()->frame());
  EXPECT_EQ(select(window.customers_screen()->frame()), V{});
  EXPECT_FALSE(window.customers_screen()->list_view_showing());
  // Selecting the dashboard again recomputes the totals, also when nothing changed.
  const int reads = fake.totals_reads;
  select(window.dashboard_screen()->frame());
  EXPECT_EQ(fake.totals_reads, reads + 1);
}

TEST(AppWindow, PrinterSettingsOpensAModalDialogThatCleansUpAfterItself) {
  GuiSession gui;
  FakeBackend fake;
  AppWindow window(fake.services());
  pump();
  testing_support::invoke(*testing_support::find_by_text("Printer Settings"));
  std::vector<tk::Widget> tops;
  for (const tk::Widget& w : tk::root().children()) {
    if (testing_support::widget_class(w) == "Toplevel") tops.push_back(w);
  }
  ASSERT_EQ(tops.size(), 1u);
  const tk::Widget dialog = tops[0];
  EXPECT_EQ(tk::call("wm", "title", dialog.path()).str(), "Printer Settings");
  EXPECT_EQ(tk::call("wm", "transient", dialog.path()).str(), ".");
  EXPECT_EQ(tk::call("grab", "current").str(), dialog.path());
  EXPECT_EQ(tk::self_owned_count(), 1u);
  dialog.destroy();  // the window's close control
  pump();
  EXPECT_FALSE(dialog.exists());
  EXPECT_EQ(tk::call("grab", "current").str(), "");
  EXPECT_EQ(tk::self_owned_count(), 0u);
  EXPECT_EQ(window.sync_status_var().get(), "");
}

std::string status_shown(const AppWindow& window) {
  const tk::Widget frame(tk::call("winfo", "parent", window.sync_progress().path()).str());
  return frame.children().at(0).cget("-text").str();
}

// The header status shows whole wherever the header has room, at the sizes a clerk uses; a
// status wider than the room is cut with "…" and shows whole in the window title.
TEST(AppWindow, HeaderStatusShowsWholeWhereItFitsAndCutWithTheTitleWhereNot) {
  GuiSession gui;
  app::database::set_config("shop_name", "মেসার্স রহমান ট্রেডার্স");
  FakeBackend fake;
  AppWindow window(fake.services());
  const std::string statuses[] = {"Syncing...", "Last synced: just now", "Sync failed", "Refreshing...",
                                  "Refreshed", "Refresh failed", "Offline \u2014 no internet connection.",
                                  "Sync verification failed: server answered 502 Bad Gateway"};
  for (const char* size : {"950x620", "1150x720", "1366x768"}) {
    tk::call("wm", "geometry", ".", size);
    pump();
    for (const std::string& status : statuses) {
      SCOPED_TRACE(std::string(size) + " " + status);
      tk::call("set", window.sync_status_var().name(), status);
      pump();
      EXPECT_EQ(status_shown(window), status);
      EXPECT_EQ(tk::call("wm", "title", ".").str(), "Halvory Tarnlow");
    }
  }

  const std::string long_status = "Cannot send customer 6f1c2d3e-0000-4000-8000-000000000000 to the web service: "
                                  "the server answered 422 with \"name\" must be at most 200 characters long.";
  tk::call("wm", "geometry", ".", "950x620");
  pump();
  tk::call("set", window.sync_status_var().name(), long_status);
  pump();
  const std::string cut = status_shown(window);
  ASSERT_TRUE(cut.ends_with("\u2026"));
  EXPECT_EQ(long_status.rfind(cut.substr(0, cut.size() - 3), 0), 0u);
  EXPECT_EQ(tk::call("wm", "title", ".").str(), "Halvory Tarnlow \u2014 " + long_status);
  EXPECT_LE(tk::call("winfo", "rootx", window.sync_button().path()).to_int() +
                tk::call("winfo", "width", window.sync_button().path()).to_int(),
            tk::call("winfo", "rootx", ".").to_int() + 950);

  // Wider, it shows more of it; a short status afterwards gives the title back.
  tk::call("wm", "geometry", ".", "1600x620");
  pump();
  EXPECT_GT(status_shown(window).size(), cut.size());
  tk::call("set", window.sync_status_var().name(), "Last synced: just now");
  pump();
  EXPECT_EQ(status_shown(window), "Last synced: just now");
  EXPECT_EQ(tk::call("wm", "title", ".").str(), "Halvory Tarnlow");
}

// A company name of any length is fitted at once (a few dozen measurements), so start-up
// does not slow down with it and the process lives.
TEST(AppWindow, AHugeCompanyNameIsFittedQuickly) {
  // The measurements and own time of a start-up with a name that fits, for the rest of the
  // window.
  int others = 0;
  std::chrono::milliseconds plain{0};
  for (const std::size_t length : {0u, 10000u, 100000u}) {
    SCOPED_TRACE(length);
    GuiSession gui;
    std::string name = "Rahim C&F";
    for (std::size_t i = 0; i < length / 10; ++i) name += "রহমান C&F ";
    app::database::set_config("shop_name", name);
    FakeBackend fake;
    // Counted rather than timed: a fit measuring once per character left (some hundreds here)
    // costs a few hundred ms, too little to tell from a loaded machine.
    const FontMeasures measures;
    // The window's own time (its waits for a CPU left out) for a fit that grows with the name.
    // It still holds the waits for the X server and the disk, which a loaded machine stretches
    // for every start-up alike: the bound grows with the plain start-up's.
    const testing_support::OwnTime start;
    AppWindow window(fake.services());
    tk::call("update");
    const auto took = start.elapsed();
    std::printf("[ figures  ] start-up with a name of %zu bytes: %d measurements, %lld ms (%lld ms on the clock)\n",
                name.size(), measures.count(), static_cast<long long>(took.count()),
                static_cast<long long>(start.wall().count()));
    const std::string shown = header_name();
    if (length == 0) {
      EXPECT_EQ(shown, name);
      others = measures.count();
      plain = took;
      continue;
    }
    EXPECT_LT(took, std::max<std::chrono::milliseconds>(std::chrono::seconds(2), 3 * plain));
    EXPECT_LE(measures.count() - others, 40);
    ASSERT_TRUE(shown.ends_with("\u2026"));
    EXPECT_EQ(name.rfind(shown.substr(0, shown.size() - 3), 0), 0u);
    EXPECT_LE(tk::call("winfo", "width", header_frame().path()).to_int(), 1150);
  }
}

}  // namespace
