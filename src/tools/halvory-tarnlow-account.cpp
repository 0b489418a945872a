// Stores the web-service account values of the user's online account in the application's
// settings: the bearer token (api_token) and, when the office uses another address than the
// built-in one, the base URL (api_base_url).
//
//   halvory-tarnlow-account set-token      reads the token from the first line of standard input
//   halvory-tarnlow-account set-base-url   reads the base URL from the first line of standard input
//
// Values come from standard input, never from the arguments, so they stay out of process
// lists and shell history. An empty line removes the stored value. The token is never
// printed. HALVORY_DATA_DIR selects the data folder as for the application.

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/db/database.h"
#include "app/utils/text.h"

namespace {

constexpr const char* kUsage =
    "Usage: halvory-tarnlow-account set-token | set-base-url\n"
    "Reads the value from the first line of standard input; an empty line removes it.\n";

// The first line of standard input without its line ending; nullopt when input is empty.
std::optional<std::string> read_line() {
  std::string line;
  if (!std::getline(std::cin, line)) {
    if (line.empty()) return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool has_control_character(const std::string& text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// True when `url` starts with `scheme` and "://", in any letter case.
bool starts_with_http_scheme(const std::string& url, const std::string& scheme) {
  const std::string prefix = scheme + "://";
  return app::text::to_lower_ascii(std::string_view(url).substr(0, prefix.size())) == prefix;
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
  if (has_control_character(*token)) {
    std::cerr << "The token holds a control character; nothing changed.\n";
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
  if (has_control_character(*url) ||
      !(starts_with_http_scheme(*url, "https") || starts_with_http_scheme(*url, "http"))) {
    std::cerr << "The base URL must start with https:// (or http://); nothing changed.\n";
    return 1;
  }
  if (!starts_with_http_scheme(*url, "https")) {
    std::cerr << "Warning: with http:// the token travels unencrypted.\n";
  }
  store("api_base_url", *url);
  std::cout << "Base URL stored: " << *url << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
