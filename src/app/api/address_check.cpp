/*
 * Judges the base URL and the bearer token as text and names the first fault found, so the order
 * of the tests decides which message the user sees. An address first goes through tests on its
 * characters, then on its shape, and only then to libcurl's URL parser, whose reading is tested
 * for login, host and port. Later tests lean on earlier ones: decoding needs valid UTF-8, and
 * cutting out the authority needs a scheme. Faults travel as enum values until they are turned
 * into phrases that complete a sentence; token faults are phrases from the start.
 */
#include "app/api/address_check.h"

#include <algorithm>
#include <new>

#include "app/api/curl_url.h"
#include "app/utils/text.h"

namespace app::api {

namespace {

constexpr std::string_view kInvisiblePhrase =
    "holds an invisible character (such as a byte-order mark, a direction mark or a zero-width space)";

// `utf8` must already be known to be valid, so callers run text::is_valid_utf8 first. Empty text
// gives false.
bool any_of_code_points(std::string_view utf8, bool (*pred)(char32_t)) {
  for (const char32_t cp : text::decode(utf8)) {
    if (pred(cp)) return true;
  }
  return false;
}

// The text between "://" and the path (or the end): user, host and port as typed. A query and a
// fragment are refused before this is asked.
std::string_view authority_of(std::string_view url) {
  const std::size_t start = url.find("://") + 3;
  const std::size_t end = url.find_first_of("/\\", start);
  return url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool is_ascii_host_character(char c) {
  // Spelled-out ranges keep the answer independent of the locale and are well defined for bytes
  // above 0x7F, which std::isalnum is not when char is signed.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// A host as libcurl's parser gives it: a name of ASCII letters, digits, "-", "_" and ".", or an
// IPv6 address in brackets (which the parser has checked).
bool is_ascii_host(std::string_view host) {
  // The size test keeps a lone "[" from counting as both brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  }
  return std::all_of(host.begin(), host.end(), &is_ascii_host_character);
}

// What libcurl's URL parser makes of an address that passed the checks on its text.
std::optional<BaseUrlProblem> parsed_problem(const std::string& url) {
  const CurlUrl parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  // A NUL would cut the text short at c_str(); check_base_url refuses control characters before it
  // comes here.
  switch (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0)) {
    case CURLUE_OK:
      break;
    case CURLUE_NO_HOST:
      return BaseUrlProblem::NoHost;
    case CURLUE_BAD_PORT_NUMBER:
      return BaseUrlProblem::BadPort;
    case CURLUE_BAD_LOGIN:
    case CURLUE_BAD_USER:
    case CURLUE_BAD_PASSWORD:
      return BaseUrlProblem::Login;
    default:
      return BaseUrlProblem::Unreadable;
  }
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    if (url_part_of(parsed.get(), part)) return BaseUrlProblem::Login;
  }
  if (const auto problem = host_problem(parsed.get())) return problem;
  // libcurl takes port 0, which no service listens on.
  const auto port = url_part_of(parsed.get(), CURLUPART_PORT);
  // True when the port is nothing but zeros: "0" is refused, while "8080" has its first other
  // digit at position 0 and passes.
  if (port && port->find_first_not_of('0') == std::string::npos) return BaseUrlProblem::BadPort;
  return std::nullopt;
}

bool is_printable_ascii(char32_t cp) { return cp >= 0x20 && cp <= 0x7E; }

// A C0 control, DEL or a C1 control anywhere in `text` (valid UTF-8).
bool has_control_character(std::string_view text) { return any_of_code_points(text, &text::is_control); }

// A bidi control: a character that reorders the text around it when shown, so that an address
// holding one can read as another.
bool is_direction_character(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F ||
         cp == 0x061C;
}

}  // namespace

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  const std::string prefix = std::string(scheme) + "://";
  return text::to_lower_ascii(url.substr(0, prefix.size())) == prefix;
}

std::optional<BaseUrlProblem> check_base_url(std::string_view url) {
  if (text::length(url) > MAX_BASE_URL_CHARS) return BaseUrlProblem::TooLong;
  // Must stay ahead of the tests below that decode the text.
  if (!text::is_valid_utf8(url)) return BaseUrlProblem::NotUtf8;
  if (has_control_character(url)) return BaseUrlProblem::ControlCharacter;
  // Ahead of the invisible characters, since Unicode counts direction marks such as U+200E among
  // those too and the more exact message would be lost.
  if (any_of_code_points(url, &is_direction_character)) return BaseUrlProblem::DirectionCharacter;
  // Before the scheme: a byte-order mark from a file saved as UTF-8 hides in front of "https".
  if (any_of_code_points(url, &text::is_default_ignorable)) return BaseUrlProblem::Invisible;
  if (url.find(' ') != std::string_view::npos) return BaseUrlProblem::Space;
  if (url.find('\\') != std::string_view::npos) return BaseUrlProblem::Backslash;
  if (!starts_with_scheme(url, "https") && !starts_with_scheme(url, "http")) return BaseUrlProblem::NotHttp;
  if (url.find_first_of("?#") != std::string_view::npos) return BaseUrlProblem::QueryOrFragment;
  if (authority_of(url).empty()) return BaseUrlProblem::NoHost;
  if (const auto problem = parsed_problem(std::string(url))) return problem;
  // Last, so that a letter such as "é" in the host is reported by host_problem as HostCharacter;
  // here it can only stand in the path.
  if (any_of_code_points(url, [](char32_t cp) { return !is_printable_ascii(cp); })) return BaseUrlProblem::NotAscii;
  return std::nullopt;
}

std::optional<BaseUrlProblem> host_problem(CURLU* parsed) {
  const auto host = url_part_of(parsed, CURLUPART_HOST);
  // The empty case must be caught here, because is_ascii_host finds no wrong character in an empty
  // host and accepts it.
  if (!host || host->empty()) return BaseUrlProblem::NoHost;
  if (!is_ascii_host(*host)) return BaseUrlProblem::HostCharacter;
  // libcurl gives the zone id apart from the bracketed address, so the host test above has not
  // seen it.
  const auto zone = url_part_of(parsed, CURLUPART_ZONEID);
  if (zone && !std::all_of(zone->begin(), zone->end(), &is_ascii_host_character)) return BaseUrlProblem::HostCharacter;
  return std::nullopt;
}

std::string_view problem_phrase(BaseUrlProblem problem) {
  switch (problem) {
    case BaseUrlProblem::TooLong:
      return "is longer than 2,048 characters";
    case BaseUrlProblem::NotUtf8:
      return "is not valid UTF-8 text";
    case BaseUrlProblem::ControlCharacter:
      return "holds a control character";
    case BaseUrlProblem::DirectionCharacter:
      return "holds a character that changes the text's direction";
    case BaseUrlProblem::Invisible:
      return kInvisiblePhrase;
    case BaseUrlProblem::Space:
      return "holds a space";
    case BaseUrlProblem::Backslash:
      return "holds a backslash (\\); web addresses use / between their parts";
    case BaseUrlProblem::NotHttp:
      return "must start with https:// (or http://)";
    case BaseUrlProblem::QueryOrFragment:
      return "holds a query (\"?\") or a fragment (\"#\"); give only the address and its path";
    case BaseUrlProblem::NoHost:
      return "has no host name";
    case BaseUrlProblem::BadPort:
      return "has a port that cannot be (ports are 1 to 65535)";
    case BaseUrlProblem::Login:
      return "holds a user name or password";
    case BaseUrlProblem::HostCharacter:
      return "has a host name with a character other than ASCII letters, digits, hyphens, underscores and dots; "
             "write an international name in its ASCII form (xn--…)";
    case BaseUrlProblem::NotAscii:
      return "has a path with a character beyond ASCII (such as a no-break space or a letter of another script); "
             "write such a character %-escaped";
    case BaseUrlProblem::Unreadable:
      break;
  }
  // Reached by Unreadable; with no default label in the switch, compilers can warn when a new
  // enumerator has no phrase.
  return "cannot be read as a web address";
}

std::string setting_problem_text(BaseUrlProblem problem, BaseUrlSource source) {
  const std::string where = source == BaseUrlSource::Stored
                                ? "The stored web service address (set with halvory-tarnlow-account set-base-url)"
                                : "The web service address in HALVORY_API_BASE_URL";
  // Phrases start with a verb and carry no full stop, so that they fit after "it " here.
  return where + " is wrong: it " + std::string(problem_phrase(problem)) + ".";
}

std::string stored_token_problem_text(std::string_view problem) {
  return "The stored web service token cannot be sent: it " + std::string(problem) +
         ". Store it again with halvory-tarnlow-account set-token.";
}

std::optional<std::string> token_problem(std::string_view token) {
  // Counts bytes, unlike the address limit: 4,096 pass and 4,097 do not. Being first, it also
  // spares an oversized token the decoding.
  if (token.size() > MAX_TOKEN_BYTES) return "is longer than 4 KiB (4,096 bytes)";
  if (!text::is_valid_utf8(token)) return "is not valid UTF-8 text";
  if (has_control_character(token)) return "holds a control character";
  if (any_of_code_points(token, &text::is_default_ignorable)) return std::string(kInvisiblePhrase);
  // Control characters are already refused, so whatever fails here lies above U+007E and the
  // phrase holds.
  if (any_of_code_points(token, [](char32_t cp) { return !is_printable_ascii(cp); })) {
    return "holds a character beyond ASCII, which a web request cannot carry in its header";
  }
  return std::nullopt;
}

}  // namespace app::api
