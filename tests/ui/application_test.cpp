// The program's run from start to exit, each case in a child process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "app/db/database.h"
#include "app/ui/application.h"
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
