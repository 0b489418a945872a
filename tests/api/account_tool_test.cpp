// The companion command that stores the account's token and base URL from standard input.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::TempDir;

class AccountToolTest : public ::testing::Test {
 protected:
  // Runs the command with `input` on standard input; returns stdout and stderr together.
  std::string run(const std::string& input, const std::string& command) {
    return run_command("printf %s " + shell_quote(input) + " | " + tool_command(command));
  }

  // Runs the command fed by the shell pipeline `source`; returns its output and then "exit
  // <status>", so that a refusal can be read too.
  std::string run_with_status(const std::string& source, const std::string& command) {
    return run_command(source + " | " + tool_command(command) + "; echo \"exit $?\"");
  }

  // The command in the test's data folder, standard error into standard output.
  std::string tool_command(const std::string& command) {
    const auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "halvory-tarnlow-account";
    return "HALVORY_DATA_DIR=" + shell_quote(dir.path().string()) + " " + shell_quote(tool.string()) + " " +
           command + " 2>&1";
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
        std::pair{std::string("ab\xc2\x85\n"), "set-token"},
        std::pair{std::string("ab\xc2\x9f\n"), "set-token"},
        std::pair{std::string("t\n"), "token"}}) {
    EXPECT_THROW(run(input, command), std::runtime_error) << command << " " << input;
  }
  EXPECT_EQ(stored("api_token"), "'good'\n");
  EXPECT_EQ(stored("api_base_url"), "<none>\n");
}

// Addresses that could only fail later (as "offline" or at the wrong path) are refused with a
// reason, a non-zero status and the stored address unchanged; a secret in one is never printed.
TEST_F(AccountToolTest, RefusesBaseUrlsThatCannotWorkAndNeverPrintsTheirSecrets) {
  run("https://office.example.test/base\n", "set-base-url");
  const std::string kept = "'https://office.example.test/base'\n";
  const std::string invisible =
      "holds an invisible character (such as a byte-order mark, a direction mark or a zero-width space)";
  const std::string beyond_ascii =
      "has a path with a character beyond ASCII (such as a no-break space or a letter of another script); write "
      "such a character %-escaped; nothing changed.";
  const struct {
    std::string url;
    std::string reason;
  } cases[] = {
      {"https://", "has no host name"},
      {"https://:8443/x", "has no host name"},
      // libcurl would read the path as the host of these.
      {"https:///s3cretpw/path", "has no host name"},
      {"http:///127.0.0.1:8080", "has no host name"},
      {"https:////example.org/s3cretpw", "has no host name"},
      {"https://[::1", "cannot be read as a web address"},
      {"https://exa mple.org", "holds a space"},
      {"https://example.org:99999", "has a port that cannot be"},
      {"https://example.org:0/", "has a port that cannot be"},
      {"https://user:s3cretpw@example.org/", "holds a user name or password"},
      {"https://s3cretpw@example.org/", "holds a user name or password"},
      {"https://example.org/api?q=s3cretpw", "holds a query"},
      {"https://example.org/api#s3cretpw", "or a fragment"},
      {"https://example.org/" + std::string(2100, 'a'), "longer than 2,048 characters"},
      {"https://example.org/" + std::string(100000, 'a'), "longer than 2,048 characters"},
      {"ftp://example.org", "must start with https://"},
      {"https://example.org/s3cretpw\xff", "not valid UTF-8"},
      {"https://example.org/\xc0\xafs3cretpw", "not valid UTF-8"},
      {"https://example.org/s3cretpw\xc2\x85", "holds a control character"},
      {"https://example.org/s3cretpw\xc2\x9b", "holds a control character"},
      // libcurl maps such a host through IDN (a no-break space stays, the rest vanish), so the
      // host checked would not be the one connected to; an IPv6 zone id is held to the same rule.
      {"http://localhost\u00A0:8080/s3cretpw", "write an international name in its ASCII form (xn--"},
      {"http://local\u200Bhost:8080/s3cretpw", invisible},
      {"http://\uFEFFlocalhost:8080/s3cretpw", invisible},
      {"http://local\u00ADhost:8080/s3cretpw", invisible},
      {"https://b\u00FCcher.example/s3cretpw", "a character other than ASCII letters, digits, hyphens"},
      {"https://\u09AC\u09BE\u0982\u09B2\u09BE.example/s3cretpw", "in its ASCII form (xn--"},
      {"http://[::1%25\u200B]:8080/s3cretpw", invisible},
      {"http://[fe80::1%25\u00E9th0]:8080/s3cretpw", "a character other than ASCII letters, digits, hyphens"},
      {"http://[fe80::1%25eth+0]:8080/s3cretpw", "a character other than ASCII letters, digits, hyphens"},
      // A character beyond printable ASCII in the path would be sent %-escaped, to a path that
      // is not the service's, while the address looks right when shown.
      {"http://127.0.0.1:8080/\u00A0s3cretpw", beyond_ascii},
      {"http://127.0.0.1:8080/s3cretpw\u00A0", beyond_ascii},
      {"http://127.0.0.1:8080/s3cretpw\u3000", beyond_ascii},
      {"http://127.0.0.1:8080/s3cretpw\u2028", beyond_ascii},
      {"http://127.0.0.1:8080/s3cretpw\u2029", beyond_ascii},
      {"https://example.org/\u09AC\u09BE\u0982\u09B2\u09BE/s3cretpw", beyond_ascii},
      {"http://127.0.0.1:8080/s3cretpw\uFEFF", invisible},
      {"http://127.0.0.1:8080/s3cret\u00ADpw", invisible},
      {"http://127.0.0.1:8080/s3cret\u200Bpw", invisible},
      {"http://127.0.0.1:8080/s3cret\u2060pw", invisible},
      // A text file saved as UTF-8 with a byte-order mark puts it before "https".
      {"\uFEFFhttps://example.org/s3cretpw", invisible},
      {"http://127.0.0.1:8080\\s3cretpw/", "holds a backslash (\\); web addresses use / between their parts"},
      {"https:\\\\example.org\\s3cretpw", "holds a backslash"},
  };
  // Every character that turns the text's direction, each at the end of an address.
  std::vector<std::string> bidi_urls;
  for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068",
                           "\u2069", "\u200E", "\u200F", "\u061C"}) {
    bidi_urls.push_back(std::string("https://example.org/s3cretpw") + mark);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 60));
    const std::string out = run_with_status("printf %s " + shell_quote(c.url + "\n"), "set-base-url");
    EXPECT_NE(out.find(c.reason), std::string::npos) << out.substr(0, 300);
    EXPECT_NE(out.find("nothing changed"), std::string::npos) << out.substr(0, 300);
    EXPECT_NE(out.find("exit 1"), std::string::npos) << out.substr(0, 300);
    EXPECT_EQ(out.find("s3cretpw"), std::string::npos) << out;
    EXPECT_LT(out.size(), 400u);
    EXPECT_EQ(stored("api_base_url"), kept);
  }
  for (const auto& url : bidi_urls) {
    const std::string out = run_with_status("printf %s " + shell_quote(url + "\n"), "set-base-url");
    EXPECT_EQ(out, "The base URL holds a character that changes the text's direction; nothing changed.\nexit 1\n");
    EXPECT_EQ(stored("api_base_url"), kept);
  }
  // A host in ASCII: a name with "_" and "-", an international name's ASCII form, an IPv6
  // address (with a zone).
  for (const std::string url : {"http://a_b-c.example:8080/", "https://xn--bcher-kva.example/", "http://[::1]:8080/",
                                "http://[fe80::1%25eth0]/"}) {
    run(url + "\n", "set-base-url");
    EXPECT_EQ(stored("api_base_url"), "'" + url + "'\n");
  }
  // A path beyond ASCII is written %-escaped.
  run("https://example.org/%E0%A6%AC%E0%A6%BE/%C3%A9\n", "set-base-url");
  EXPECT_EQ(stored("api_base_url"), "'https://example.org/%E0%A6%AC%E0%A6%BE/%C3%A9'\n");
  // The bounds themselves are taken.
  const std::string longest = "https://example.org/" + std::string(2048 - 20, 'a');
  run(longest + "\n", "set-base-url");
  EXPECT_EQ(stored("api_base_url"), "'" + longest + "'\n");
}

// A token is printable ASCII: bytes that are no UTF-8, a control character, an invisible
// character pasted with it or a letter beyond ASCII would travel in the header as another token.
// Each is refused with its reason and never echoed; blanks and quotes stay (see above).
TEST_F(AccountToolTest, RefusesTokensThatCannotTravelInAHeader) {
  run("good\n", "set-token");
  const std::string not_utf8 = "The token is not valid UTF-8 text; nothing changed.\nexit 1\n";
  const std::string control = "The token holds a control character; nothing changed.\nexit 1\n";
  const std::string invisible =
      "The token holds an invisible character (such as a byte-order mark, a direction mark or a zero-width "
      "space); nothing changed.\nexit 1\n";
  const std::string beyond =
      "The token holds a character beyond ASCII, which a web request cannot carry in its header; nothing "
      "changed.\nexit 1\n";
  const struct {
    std::string token;
    std::string out;
  } cases[] = {
      {"s3cret\x85", not_utf8},              // a raw C1 byte
      {"s3cret\xe0\x82\x85", not_utf8},      // U+0085 in an overlong form
      {"s3cret\xc0\xaf", not_utf8},
      {"s3cret\x7f", control},
      {"s3cret\xc2\x85", control},
      {"\ufeffs3cret", invisible},            // a byte-order mark from a text file
      {"s3cret\u200e", invisible},
      {"s3cret\u202e", invisible},
      {"s3cret\u2067", invisible},
      {"s3cret\u061c", invisible},
      {"s3c\u200bret", invisible},
      {"s3c\u200dret", invisible},
      {"s3c\u2060ret", invisible},
      {"s3c\u00adret", invisible},
      {"s3cret\U000E0041", invisible},
      {"s3cret\u00a0", beyond},               // a no-break space from a web page
      {"s3cr\u00e9t", beyond},
      {"s3cret\u09AC", beyond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(run_with_status("printf %s " + shell_quote(c.token + "\n"), "set-token"), c.out);
    EXPECT_EQ(stored("api_token"), "'good'\n");
  }
  EXPECT_EQ(run_with_status("printf %s " + shell_quote(" ~Ab0-._+/= \n"), "set-token"), "Token stored.\nexit 0\n");
  EXPECT_EQ(stored("api_token"), "' ~Ab0-._+/= '\n");
}

TEST_F(AccountToolTest, RefusesATokenOverFourKiB) {
  run("good\n", "set-token");
  // A token of `size` letters "t" and a line end, made by the shell: a megabyte does not fit in
  // one argument.
  const auto set_token = [&](std::size_t size) {
    return run_with_status("{ head -c " + std::to_string(size) + " /dev/zero | tr '\\0' t; echo; }", "set-token");
  };
  for (const std::size_t size : {std::size_t{4097}, std::size_t{1} << 20}) {
    EXPECT_EQ(set_token(size), "The token is longer than 4 KiB (4,096 bytes); nothing changed.\nexit 1\n") << size;
    EXPECT_EQ(stored("api_token"), "'good'\n");
  }
  EXPECT_EQ(set_token(4096), "Token stored.\nexit 0\n");
  EXPECT_EQ(stored("api_token"), "'" + std::string(4096, 't') + "'\n");
}

// Under a limit on the size of the user's files (ulimit -f, set in the shell that runs it) the
// command fails with a message and status 1, not killed by SIGXFSZ, and no journal or lock of
// SQLite's stays beside the database.
TEST_F(AccountToolTest, AFileSizeLimitFailsWithAMessageNotASignal) {
  const std::string out = run_command("ulimit -f 1 && printf 'tok\\n' | " + tool_command("set-token") + "; echo \"exit $?\"");
  EXPECT_THAT(out, testing::StartsWith("Could not store the value: "));
  // The shell's `ulimit -f 1`: 512 bytes in dash, 1 KB in bash.
  EXPECT_THAT(out, testing::ContainsRegex("a limit on the size of files \\((512 bytes|1 KB), ulimit -f\\) leaves it no room"));
  // The shell's ulimit sets the hard limit too: only a new login can raise it.
  EXPECT_THAT(out, testing::ContainsRegex("The hard limit \\((512 bytes|1 KB), ulimit -H -f\\) is below that"));
  EXPECT_THAT(out, testing::EndsWith(": only a new login, or the administrator, can raise it.\nexit 1\n"));
  for (const char* side : {"tarnlow.db-journal", "tarnlow.db-wal", "tarnlow.db-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / side)) << side;
  }
}

}  // namespace
