// The program's run from start to exit, each case in a child process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "app/db/database.h"
#include "app/printing/constants.h"
#include "app/printing/page_buffers.h"
#include "app/ui/application.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/interp.h"
#include "app/ui/tk/widget.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

namespace {

TEST(ApplicationDeathTest, ClosingWhileAWorkerUsesTheDatabaseEndsPromptlyAndCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        window_testing::FakeBackend fake;
        const int status = app::ui::run_application(
            nullptr,
            [&] {
              auto services = fake.services();
              services.start_worker = app::ui::start_detached_worker;
              services.sync_now = [](const app::ui::ProgressFn&) {
                // Busy on the shared connection until the process ends.
                for (;;) app::database::get_config("shop_name");
                return app::ui::SyncOutcome{};
              };
              return services;
            },
            [](app::ui::AppWindow& window) {
              window._sync_now();
              app::ui::tk::call("after", 200, "destroy .");
            });
        std::exit(status == 0 ? 42 : 43);  // only reached when the run returned normally
      },
      testing::ExitedWithCode(0), "");
}

TEST(ApplicationDeathTest, StartUpRemovesPartialCopiesAKilledRunLeft) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        const std::filesystem::path folder = data.path() / "attachments" / "bill-1";
        std::filesystem::create_directories(folder);
        testing_support::write_file_bytes(folder / ".partial-AbC123", "half a copy");
        testing_support::write_file_bytes(folder / "slip.pdf", "an attachment");
        std::filesystem::last_write_time(folder / ".partial-AbC123",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
        const std::filesystem::path logo_copy = data.path() / "branding" / ".logo.png.AbC123";
        testing_support::write_file_bytes(logo_copy, "half a logo");
        std::filesystem::last_write_time(logo_copy,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
        window_testing::FakeBackend fake;
        const int status = app::ui::run_application(nullptr, [&] { return fake.services(); },
                                                    [](app::ui::AppWindow&) {
                                                      app::ui::tk::call("after", 300, "destroy .");
                                                    });
        const bool cleaned = !std::filesystem::exists(folder / ".partial-AbC123") &&
                             !std::filesystem::exists(logo_copy) && std::filesystem::exists(folder / "slip.pdf");
        std::exit(status == 0 && cleaned ? 42 : 43);
      },
      testing::ExitedWithCode(42), "");
}

TEST(ApplicationDeathTest, ClosingWhenIdleReturnsZeroAndStartUpFailureReturnsOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        window_testing::FakeBackend fake;
        const int status = app::ui::run_application(nullptr, [&] { return fake.services(); },
                                                    [](app::ui::AppWindow&) {
                                                      app::ui::tk::call("after", 100, "destroy .");
                                                    });
        std::exit(status);
      },
      // Closing tears down quietly: no widget is touched once Tk is gone.
      testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("destroyed")));
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        // A page that cannot be built: the statistics store fails.
        const int status = app::ui::run_application(nullptr, [] {
          window_testing::FakeBackend fake;
          auto services = fake.services();
          services.totals = []() -> app::ui::DashboardTotals { throw std::runtime_error("no such table: customers"); };
          services.on_reload = nullptr;
          return services;
        });
        std::exit(status);
      },
      testing::ExitedWithCode(1), "tarnlow: start-up: no such table: customers");
}

// Half a second after start-up a worker readies the first print; here its page buffer is
// looked for once every worker has ended (the window closes then).
TEST(ApplicationDeathTest, TheFirstPrintIsReadiedAfterStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDataDir data;
        window_testing::FakeBackend fake;
        static app::ui::tk::Command close_when_done;
        static bool page_ready = false;
        const int status = app::ui::run_application(
            nullptr, [&] { return fake.services(); }, [](app::ui::AppWindow&) {
              close_when_done = app::ui::tk::Command([](const std::vector<app::ui::tk::Obj>&) {
                if (app::ui::workers_running() > 0) {
                  app::ui::tk::call("after", 50, close_when_done.name());
                  return;
                }
                page_ready =
                    app::printing::take_page_buffer().width() == app::printing::PAGE_WIDTH_PX;
                app::ui::tk::call("destroy", ".");
              });
              app::ui::tk::call("after", 600, close_when_done.name());
            });
        std::exit(status == 0 && page_ready ? 42 : 43);
      },
      testing::ExitedWithCode(42), "");
}

TEST(ApplicationDeathTest, AWidgetOutlivingTheMainWindowKeepsItsPromises) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        app::ui::tk::Session session;
        const auto frame = app::ui::tk::Widget::create("ttk::frame", app::ui::tk::root());
        app::ui::tk::call("destroy", ".");
        const bool exists = frame.exists();
        frame.destroy();  // a no-op, not an error
        std::exit(exists ? 3 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
