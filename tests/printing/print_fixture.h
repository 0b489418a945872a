#pragma once
// What a test that prints a bill needs: its own data folder, a fake print spooler and a fake
// shell opener (no viewer is launched). A test names its printers in its own SetUp.

#include <gtest/gtest.h>

#include <memory>

#include "app/platform/shell_open.h"
#include "support/fake_print_spooler.h"
#include "support/temp_dir.h"

namespace printing_test {

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override { app::platform::set_shell_open_for_testing(opener); }
  void TearDown() override { app::platform::set_shell_open_for_testing(nullptr); }

  testing_support::TempDataDir data;
  std::shared_ptr<testing_support::FakePrintSpooler> spooler =
      std::make_shared<testing_support::FakePrintSpooler>();
  testing_support::ScopedPrintSpooler scope{spooler};
  std::shared_ptr<app::platform::FakeShellOpen> opener =
      std::make_shared<app::platform::FakeShellOpen>();
};

}  // namespace printing_test
