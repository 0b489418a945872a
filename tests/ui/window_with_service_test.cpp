// The main window with the real stores, sync run and worker threads against the loopback
// fake web service.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/api/client.h"
#include "app/db/database.h"
#include "app/db/repositories/customers.h"
#include "app/ui/app_services.h"
#include "app/ui/app_window.h"
#include "app/utils/text.h"
#include "support/fake_web_service.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace tk = app::ui::tk;
using app::ui::AppWindow;
using testing_support::GuiSession;
using testing_support::pump_until;

namespace {

std::string first_card_value(const AppWindow& window) {
  return window.dashboard_screen()->grid_frame().children().at(0).children().at(1).cget("-text").str();
}

// Presses `button` and runs the event loop until the sync or refresh it started has ended;
// false when it had not within `limit`.
bool press_and_wait(const AppWindow& window, const tk::Widget& button,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  testing_support::invoke(button);
  return pump_until([&] { return !window.sync_in_progress(); }, limit);
}

TEST(WindowWithService, SyncNowThenRefreshRemovesWhatTheWebDeleted) {
  GuiSession gui;
  testing_support::FakeWebService service;
  app::database::set_config("api_base_url", service.base_url());
  const std::string kept = app::customers_repo::create_customer({"CUS-001", "Rahim Traders"});
  const std::string doomed = app::customers_repo::create_customer({"CUS-002", "করিম এন্টারপ্রাইজ"});

  AppWindow window(app::ui::default_services());
  testing_support::pump();
  EXPECT_EQ(first_card_value(window), "2");

  ASSERT_TRUE(press_and_wait(window, window.sync_button()));
  EXPECT_EQ(window.sync_status_var().get(), "Last synced: just now");
  EXPECT_EQ(service.records()["tarnlowCustomers"].size(), 2u);

  service.control("remove", {{"tarnlowCustomers", {doomed}}});
  ASSERT_TRUE(press_and_wait(window, window.refresh_button()));
  EXPECT_EQ(window.sync_status_var().get(), "Refreshed");
  ASSERT_EQ(gui.dialogs_of("tk_messageBox").size(), 1u);
  EXPECT_EQ(gui.dialogs()[0].option("message"),
            "1 customer file deleted on the web dashboard have been removed here too.");
  EXPECT_EQ(first_card_value(window), "1");
  EXPECT_TRUE(app::customers_repo::get_by_id(kept).has_value());
  EXPECT_FALSE(app::customers_repo::get_by_id(doomed).has_value());
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }));
}

TEST(WindowWithService, UnreachableServiceShowsTheOfflineText) {
  GuiSession gui;
  std::string closed_port_url;
  {
    testing_support::FakeWebService gone;
    closed_port_url = gone.base_url();
  }
  app::database::set_config("api_base_url", closed_port_url);
  AppWindow window(app::ui::default_services());
  ASSERT_TRUE(press_and_wait(window, window.sync_button()));
  EXPECT_EQ(window.sync_status_var().get(), "Offline — no internet connection.");

  ASSERT_TRUE(press_and_wait(window, window.refresh_button()));
  EXPECT_EQ(window.sync_status_var().get(), "Refresh failed");
  ASSERT_EQ(gui.dialogs_of("tk_messageBox").size(), 1u);
  EXPECT_EQ(gui.dialogs()[0].option("title"), "Refresh failed");
  EXPECT_FALSE(gui.dialogs()[0].option("message").empty());
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }));
}

// A service that answers one byte at a time: the run ends by the speed floor, the header says
// why, "Sync Now" comes back and a refresh runs again.
TEST(WindowWithService, ADribblingServiceEndsTheRunWithItsReason) {
  GuiSession gui;
  testing_support::FakeWebService service;
  app::database::set_config("api_base_url", service.base_url());
  app::customers_repo::create_customer({"CUS-001", "Rahim Traders"});
  app::client::ClientOptions options;
  options.low_speed_time = std::chrono::seconds(2);
  const app::client::ScopedClientOptions scoped(options);
  service.fault({{"action", "dribble"}, {"delay", 0.5}, {"seconds", 30}});

  AppWindow window(app::ui::default_services());
  testing_support::pump();
  const testing_support::AnswerProbe probe;
  testing_support::invoke(window.sync_button());
  EXPECT_EQ(window.sync_status_var().get(), "Syncing...");
  // The dribble lasts 30 s: a run that ends before 20 s ended by the speed floor.
  ASSERT_TRUE(pump_until([&] { return !window.sync_in_progress(); }, std::chrono::seconds(20)));
  // A run waited for on the window's thread held it until the speed floor ended the run (2 s
  // and more); half of that is clear of what a loaded or sanitized run takes to answer.
  EXPECT_LT(probe.report("sync with a dribbling service"), std::chrono::milliseconds(options.low_speed_time) / 2);
  EXPECT_EQ(window.sync_status_var().get(),
            "The web service replied too slowly (under 100 bytes a second for 2 seconds).");
  EXPECT_EQ(window.sync_button().cget("-state").str(), "normal");

  ASSERT_TRUE(press_and_wait(window, window.refresh_button(), std::chrono::seconds(20)));
  EXPECT_EQ(window.sync_status_var().get(), "Refreshed");
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }));
}

// Hostile error replies through the real window: a reply nested 50,000 deep, an error of
// 100,000 lines and one of 50 MB. The header names the problem on one bounded line and keeps
// its height, the window answers throughout, and the next sync works.
TEST(WindowWithService, HostileErrorRepliesGiveABoundedStatusAndTheNextSyncWorks) {
  GuiSession gui;
  testing_support::FakeWebService service;
  app::database::set_config("api_base_url", service.base_url());
  AppWindow window(app::ui::default_services());
  testing_support::pump();
  const auto tabs_top = [&] { return tk::call("winfo", "rooty", window.notebook().path()).to_int(); };
  const auto top = tabs_top();
  const struct {
    nlohmann::ordered_json fault;
    std::string want;
  } cases[] = {
      {{{"action", "nested"}, {"depth", 50000}, {"where", "error"}},
       "Unexpected reply from the web service: JSON nested more than 256 levels deep."},
      {{{"action", "error"}, {"text", "Database error in line\n"}, {"repeat", 100000}},
       "Database error in line Database error in line Database error in line Database error in line\u2026"},
      {{{"action", "error"}, {"text", "\u09a4\u09cd\u09b0\u09c1\u099f\u09bf "}, {"repeat", 2700000}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault.dump().substr(0, 80));
    service.fault(c.fault);
    const testing_support::AnswerProbe probe;
    // A guard against a hang only: 50 MB made, sent and read on a loaded machine take a while.
    ASSERT_TRUE(press_and_wait(window, window.sync_button(), std::chrono::seconds(180)));
    testing_support::pump();
    // The status checks below catch a message left whole (the 50 MB of it in the header held
    // the window 0.7 s here); this bound, loose for a sanitized run (the probe leaves out a
    // loaded machine's queue for a CPU), catches a window held for seconds.
    EXPECT_LT(probe.report("hostile error reply"), std::chrono::milliseconds(1000));
    const std::string status = window.sync_status_var().get();
    if (!c.want.empty()) {
      EXPECT_EQ(status, c.want);
    } else {  // 50 MB of Bengali: its first words, cut at a letter
      EXPECT_EQ(status.rfind("\u09a4\u09cd\u09b0\u09c1\u099f\u09bf \u09a4", 0), 0u) << status.substr(0, 100);
      EXPECT_LE(app::text::length(status), app::text::MAX_MESSAGE_CHARS);
      EXPECT_EQ(app::text::encode(app::text::decode(status)), status);
    }
    EXPECT_EQ(tabs_top(), top) << "the header grew";
  }
  ASSERT_TRUE(press_and_wait(window, window.sync_button()));
  EXPECT_EQ(window.sync_status_var().get(), "Last synced: just now");
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }));
}

// A long failure: the header shows its cause (the text is cut after it, at the header's room),
// underlined as a link, and a click on it shows the whole text, address included. A short
// status is no link.
TEST(WindowWithService, ALongFailureKeepsItsCauseWithTheWholeTextOneClickAway) {
  GuiSession gui;
  testing_support::FakeWebService service;
  testing_support::FakeWebService other;
  app::database::set_config("api_base_url", service.base_url());
  const std::string away = other.base_url() + "/office/" + std::string(120, 'x') + "/api/sync/pull";
  service.fault({{"action", "redirect"}, {"location", away}});
  AppWindow window(app::ui::default_services());
  tk::call("wm", "geometry", tk::root().path(), "1100x700");
  testing_support::pump();
  ASSERT_TRUE(press_and_wait(window, window.sync_button()));
  testing_support::pump();
  const std::string whole = "The web service redirected the request to another address, which was not followed: " + away + ".";
  EXPECT_EQ(window.sync_status_var().get(), whole);
  const std::string shown = window.sync_status_label().cget("-text").str();
  EXPECT_TRUE(window.status_cut());
  EXPECT_EQ(shown.rfind("The web service redirected the request to another address, which was not followed", 0), 0u)
      << shown;
  EXPECT_LT(shown.size(), whole.size());
  EXPECT_EQ(window.sync_status_label().cget("-cursor").str(), "hand2");
  EXPECT_NE(window.sync_status_label().cget("-font").str().find("underline"), std::string::npos);

  testing_support::generate(window.sync_status_label(), "<Button-1>");
  ASSERT_EQ(gui.dialogs_of("tk_messageBox").size(), 1u);
  EXPECT_EQ(gui.dialogs()[0].option("message"), whole);

  ASSERT_TRUE(press_and_wait(window, window.sync_button()));
  EXPECT_EQ(window.sync_status_var().get(), "Last synced: just now");
  EXPECT_FALSE(window.status_cut());
  EXPECT_EQ(window.sync_status_label().cget("-cursor").str(), "");
  gui.clear_dialogs();
  testing_support::generate(window.sync_status_label(), "<Button-1>");
  EXPECT_TRUE(gui.dialogs().empty());
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }));
}

// A Refresh answered with a redirect that has no address to follow, its body listing nothing:
// it fails naming the status and removes nothing.
TEST(WindowWithService, ARefreshAnsweredWithoutASuccessRemovesNothing) {
  GuiSession gui;
  testing_support::FakeWebService service;
  app::database::set_config("api_base_url", service.base_url());
  app::customers_repo::create_customer({"CUS-001", "Rahim Traders"});
  AppWindow window(app::ui::default_services());
  ASSERT_TRUE(press_and_wait(window, window.sync_button()));
  ASSERT_EQ(window.sync_status_var().get(), "Last synced: just now");

  service.control("reset");  // the service lists nothing
  service.fault({{"action", "raw"}, {"status", 302}, {"headers", {"Location:"}}});
  ASSERT_TRUE(press_and_wait(window, window.refresh_button()));
  EXPECT_EQ(window.sync_status_var().get(), "Refresh failed");
  ASSERT_EQ(gui.dialogs_of("tk_messageBox").size(), 1u);
  EXPECT_EQ(gui.dialogs()[0].option("message"),
            "The web service answered with status 302, a redirect without an address that can be followed; "
            "nothing of the reply was used.");
  EXPECT_EQ(first_card_value(window), "1");
  EXPECT_EQ(app::customers_repo::list_all_not_dirty_ids().size(), 1u);
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }));
}

// A stored address that the account command would refuse (here with a user and password in
// it) fails Sync Now and Refresh as a wrong setting: the header and the error box say so, the
// secret shows nowhere and nothing reaches the service.
TEST(WindowWithService, AWrongAddressFailsAsAWrongSettingAndSendsNothing) {
  GuiSession gui;
  testing_support::FakeWebService service;
  app::database::set_config("api_base_url", "http://office:s3cret@127.0.0.1:" + std::to_string(service.port()));
  app::customers_repo::create_customer({"CUS-001", "Rahim Traders"});
  AppWindow window(app::ui::default_services());
  const std::string wrong = "The stored web service address (set with halvory-tarnlow-account set-base-url) is wrong: it holds a user name or password.";

  ASSERT_TRUE(press_and_wait(window, window.sync_button()));
  EXPECT_EQ(window.sync_status_var().get(), wrong);
  ASSERT_TRUE(press_and_wait(window, window.refresh_button()));
  EXPECT_EQ(window.sync_status_var().get(), "Refresh failed");
  ASSERT_EQ(gui.dialogs_of("tk_messageBox").size(), 1u);
  EXPECT_EQ(gui.dialogs()[0].option("title"), "Refresh failed");
  EXPECT_EQ(gui.dialogs()[0].option("message"), wrong);
  EXPECT_TRUE(service.requests().empty()) << service.requests().dump();
  EXPECT_EQ(app::customers_repo::list_all_not_dirty_ids().size(), 0u);
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }));
}

// A stored token that cannot be sent fails Sync Now and Refresh as a wrong setting, not as
// "offline": the header and the error box say the stored token cannot be sent and how to store
// it again, the token shows nowhere and nothing reaches the service.
TEST(WindowWithService, ATokenThatCannotBeSentFailsAsAWrongSettingAndSendsNothing) {
  GuiSession gui;
  testing_support::FakeWebService service;
  app::database::set_config("api_base_url", service.base_url());
  app::database::set_config("api_token", "\xef\xbb\xbfs3cret-token");
  app::customers_repo::create_customer({"CUS-001", "করিম এন্টারপ্রাইজ"});
  AppWindow window(app::ui::default_services());
  const std::string wrong =
      "The stored web service token cannot be sent: it holds an invisible character (such as a byte-order mark, a "
      "direction mark or a zero-width space). Store it again with halvory-tarnlow-account set-token.";

  ASSERT_TRUE(press_and_wait(window, window.sync_button()));
  EXPECT_EQ(window.sync_status_var().get(), wrong);
  if (const char* dir = std::getenv("TARNLOW_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') {
    tk::call("update");
    testing_support::run_command("import -window root " + testing_support::shell_quote(std::string(dir) + "/token-sync.png"));
  }
  ASSERT_TRUE(press_and_wait(window, window.refresh_button()));
  EXPECT_EQ(window.sync_status_var().get(), "Refresh failed");
  ASSERT_EQ(gui.dialogs_of("tk_messageBox").size(), 1u);
  EXPECT_EQ(gui.dialogs()[0].option("message"), wrong);
  EXPECT_TRUE(service.requests().empty()) << service.requests().dump();
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }));
}

}  // namespace
