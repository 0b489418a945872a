#pragma once
// A tab built under the themed root over a fresh data folder and database, and destroyed
// after the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/config.h"
#include "app/db/database.h"
#include "app/ui/styles.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace screen_testing {

// Runs SQL on the program's database file through the sqlite3 shell, as a second writer would:
// rows no form or store would write (amounts pulled from the web service, say).
inline void run_sql(const std::string& sql) {
  app::database::get_connection();  // the file and its tables exist from here on
  testing_support::run_command("sqlite3 " + testing_support::shell_quote(app::config::get_db_path().string()) + " " +
                               testing_support::shell_quote(sql));
}

template <typename Screen>
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::ui::styles::apply_theme(app::ui::tk::root());
    screen = std::make_unique<Screen>(app::ui::tk::root());
  }
  void TearDown() override {
    screen->frame().destroy();
    screen.reset();
  }

  // Runs the first button under the screen's content with this text.
  void press(const std::string& text) const {
    testing_support::invoke(*testing_support::find_by_text(text, screen->content()));
  }

  testing_support::GuiSession gui;
  std::unique_ptr<Screen> screen;
};

}  // namespace screen_testing
