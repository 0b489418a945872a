// The companion command that stores the account's token and base URL from standard input.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::TempDir;

class AccountToolTest : public ::testing::Test {
 protected:
  // Runs the command with `input` on standard input; returns stdout and stderr together.
  std::string run(const std::string& input, const std::string& command) {
    const auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                      "halvory-tarnlow-account";
    return run_command("printf %s " + shell_quote(input) + " | HALVORY_DATA_DIR=" +
                       shell_quote(dir.path().string()) + " " + shell_quote(tool.string()) + " " +
                       command + " 2>&1");
  }

  // The stored value as the sqlite3 command line reads it ("<none>" for no row).
  std::string stored(const std::string& key) {
    return run_command("sqlite3 " + shell_quote((dir.path() / "tarnlow.db").string()) +
                       " \"SELECT coalesce((SELECT quote(value) FROM app_config WHERE key = '" +
                       key + "'), '<none>')\"");
  }

  TempDir dir;
};

TEST_F(AccountToolTest, StoresTokenFromStandardInputWithoutPrintingIt) {
  const std::string out = run(" tok-3f9a\"x'\r\n", "set-token");
  EXPECT_EQ(out.find("tok-3f9a"), std::string::npos) << out;
  EXPECT_EQ(stored("api_token"), "' tok-3f9a\"x'''\n");

  run("https://office.example.test/base\n", "set-base-url");
  EXPECT_EQ(stored("api_base_url"), "'https://office.example.test/base'\n");

  // An empty line removes the value again.
  run("\n", "set-token");
  EXPECT_EQ(stored("api_token"), "<none>\n");
}

TEST_F(AccountToolTest, RefusesBadInputAndChangesNothing) {
  run("good\n", "set-token");
  for (const auto& [input, command] :
       {std::pair{std::string("ftp://x.test\n"), "set-base-url"},
        std::pair{std::string("x.test\n"), "set-base-url"},
        std::pair{std::string(""), "set-token"},
        std::pair{std::string("a\tb\n"), "set-token"},
        std::pair{std::string("t\n"), "token"}}) {
    EXPECT_THROW(run(input, command), std::runtime_error) << command << " " << input;
  }
  EXPECT_EQ(stored("api_token"), "'good'\n");
  EXPECT_EQ(stored("api_base_url"), "<none>\n");
}

}  // namespace
