#pragma once
// A tab built under the themed root over a fresh data folder and database, and destroyed
// after the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/ui/styles.h"
#include "support/gui.h"

namespace screen_testing {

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
