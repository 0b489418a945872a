// Stores the web-service account values of the user's online account in the application's
// settings: the bearer token (api_token) and, when the office uses another address than the
// built-in one, the base URL (api_base_url).
//
//   halvory-tarnlow-account set-token      reads the token from the first line of standard input
//   halvory-tarnlow-account set-base-url   reads the base URL from the first line of standard input
//
// Values come from standard input, never from the arguments, so they stay out of process
// lists and shell history. An empty line removes the stored value. The token is never
// printed, and neither is a refused address (it may hold a secret). A value that is refused
// leaves the stored setting as it was; the exit status is then 1. HALVORY_DATA_DIR selects the
// data folder as for the application.

#include <cstddef>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "app/api/address_check.h"
#include "app/db/database.h"
#include "app/platform/file_size_signal.h"

namespace {

constexpr const char* kUsage =
    "Usage: halvory-tarnlow-account set-token | set-base-url\n"
    "Reads the value from the first line of standard input; an empty line removes it.\n";

// Bytes of a line read at most; a longer line is refused without being kept whole.
constexpr std::size_t kMaxLineBytes = 4 * app::api::MAX_BASE_URL_CHARS + 4;

// The first line of standard input without its line ending; nullopt when input is empty. A
// line longer than kMaxLineBytes comes back cut to kMaxLineBytes + 1 bytes.
std::optional<std::string> read_line() {
  std::string line;
  bool any = false;
  for (int c = std::cin.get(); c != std::char_traits<char>::eof(); c = std::cin.get()) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
    if (line.size() > kMaxLineBytes) break;
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Why `url` cannot be the web service's base URL, or nullopt when it can. The texts never
// quote the address: it may hold a password or a token.
std::optional<std::string> base_url_problem(const std::string& url) {
  const auto problem = app::api::check_base_url(url);
  if (!problem) return std::nullopt;
  std::string text = "The base URL " + std::string(app::api::problem_phrase(*problem));
  if (*problem == app::api::BaseUrlProblem::Login) text += "; store the token with set-token instead";
  return text;
}

void store(const std::string& key, const std::string& value) {
  if (value.empty()) {
    app::database::delete_config(key);
  } else {
    app::database::set_config(key, value);
  }
}

int set_token() {
  const auto token = read_line();
  if (!token) {
    std::cerr << "No token on standard input; nothing changed.\n";
    return 1;
  }
  if (const auto problem = app::api::token_problem(*token)) {
    std::cerr << "The token " << *problem << "; nothing changed.\n";
    return 1;
  }
  store("api_token", *token);
  std::cout << (token->empty() ? "Token removed.\n" : "Token stored.\n");
  return 0;
}

int set_base_url() {
  const auto url = read_line();
  if (!url) {
    std::cerr << "No base URL on standard input; nothing changed.\n";
    return 1;
  }
  if (url->empty()) {
    store("api_base_url", "");
    std::cout << "Base URL removed; the built-in address is used.\n";
    return 0;
  }
  if (const auto problem = base_url_problem(*url)) {
    std::cerr << *problem << "; nothing changed.\n";
    return 1;
  }
  if (!app::api::starts_with_scheme(*url, "https")) {
    std::cerr << "Warning: with http:// the token travels unencrypted.\n";
  }
  store("api_base_url", *url);
  std::cout << "Base URL stored: " << *url << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  app::platform::ignore_file_size_signal();
  if (argc != 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string command = argv[1];
  try {
    if (command == "set-token") return set_token();
    if (command == "set-base-url") return set_base_url();
  } catch (const std::exception& e) {
    std::cerr << "Could not store the value: " << e.what() << "\n";
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}
