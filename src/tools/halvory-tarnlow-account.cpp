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

#include <curl/curl.h>

#include <cstddef>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/db/database.h"
#include "app/platform/file_size_signal.h"
#include "app/utils/text.h"

namespace {

constexpr const char* kUsage =
    "Usage: halvory-tarnlow-account set-token | set-base-url\n"
    "Reads the value from the first line of standard input; an empty line removes it.\n";

// The longest token stored: a bearer token is a few hundred bytes at most.
constexpr std::size_t kMaxTokenBytes = 4096;
// The longest base URL stored, in characters.
constexpr std::size_t kMaxBaseUrlChars = 2048;
// Bytes of a line read at most; a longer line is refused without being kept whole.
constexpr std::size_t kMaxLineBytes = 4 * kMaxBaseUrlChars + 4;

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

// A C0 control, DEL or a C1 control (U+0080-U+009F) anywhere in `text`.
bool has_control_character(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 (U+0080-U+009F), as UTF-8 writes it: C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

// A character that reorders the text around it when shown (an address holding one can read as
// another address).
bool is_bidi_control(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F ||
         cp == 0x061C;
}

// Valid UTF-8 assumed.
bool has_bidi_control(const std::string& utf8) {
  for (const char32_t cp : app::text::decode(utf8)) {
    if (is_bidi_control(cp)) return true;
  }
  return false;
}

// True when `url` starts with `scheme` and "://", in any letter case.
bool starts_with_http_scheme(const std::string& url, const std::string& scheme) {
  const std::string prefix = scheme + "://";
  return app::text::to_lower_ascii(std::string_view(url).substr(0, prefix.size())) == prefix;
}

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// `part` of `url`, or nullopt when it is absent.
std::optional<std::string> part_of(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  const CURLUcode code = curl_url_get(url, part, &text, 0);
  std::optional<std::string> value;
  if (code == CURLUE_OK) value.emplace(text != nullptr ? text : "");
  curl_free(text);
  return value;
}

// Why `url` cannot be the web service's base URL, or nullopt when it can. The texts never
// quote the address: it may hold a password or a token.
std::optional<std::string> base_url_problem(const std::string& url) {
  const std::string no_host = "The base URL has no host name";
  const std::string bad_port = "The base URL has a port that cannot be (ports are 1 to 65535)";
  const std::string login = "The base URL holds a user name or password; store the token with set-token instead";
  if (app::text::length(url) > kMaxBaseUrlChars) {
    return "The base URL is longer than 2,048 characters";
  }
  if (!app::text::is_valid_utf8(url)) return "The base URL is not valid UTF-8 text";
  if (has_control_character(url)) return "The base URL holds a control character";
  if (has_bidi_control(url)) return "The base URL holds a character that changes the text's direction";
  if (url.find(' ') != std::string::npos) return "The base URL holds a space";
  if (!(starts_with_http_scheme(url, "https") || starts_with_http_scheme(url, "http"))) {
    return "The base URL must start with https:// (or http://)";
  }
  if (url.find('?') != std::string::npos || url.find('#') != std::string::npos) {
    return "The base URL holds a query (\"?\") or a fragment (\"#\"); give only the address and its path";
  }
  const std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed) throw std::runtime_error("out of memory");
  switch (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0)) {
    case CURLUE_OK:
      break;
    case CURLUE_NO_HOST:
      return no_host;
    case CURLUE_BAD_PORT_NUMBER:
      return bad_port;
    case CURLUE_BAD_LOGIN:
    case CURLUE_BAD_USER:
    case CURLUE_BAD_PASSWORD:
      return login;
    default:
      return "The base URL cannot be read as a web address";
  }
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    if (part_of(parsed.get(), part)) return login;
  }
  const auto host = part_of(parsed.get(), CURLUPART_HOST);
  if (!host || host->empty()) return no_host;
  // libcurl takes port 0, which no service listens on.
  const auto port = part_of(parsed.get(), CURLUPART_PORT);
  if (port && port->find_first_not_of('0') == std::string::npos) return bad_port;
  return std::nullopt;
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
  if (token->size() > kMaxTokenBytes) {
    std::cerr << "The token is longer than 4 KiB (4,096 bytes); nothing changed.\n";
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
  if (const auto problem = base_url_problem(*url)) {
    std::cerr << *problem << "; nothing changed.\n";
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
