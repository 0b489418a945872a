// Every start of the application runs the build first (scripts/run-app.sh): once everything is
// built, that build must find nothing to do, neither copying the icons again nor re-checking
// the source folders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The build folder this test program was built in (it runs from build/bin).
fs::path build_dir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

}  // namespace

TEST(Build, WhatTheApplicationUsesIsNotBuiltAgain) {
  const fs::path build = build_dir();
  ASSERT_TRUE(fs::exists(build / "build.ninja")) << build;
  // A dry run: what the start of the application would build, with the reason Ninja gives.
  const std::string plan = testing_support::run_command(
      "ninja -n -d explain -C " + testing_support::shell_quote(build.string()) + " assets tk_build 2>&1");
  EXPECT_NE(plan.find("ninja: no work to do."), std::string::npos) << plan;
}
