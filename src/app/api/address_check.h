#pragma once
// The checks of the two values that say how the web service is reached: its base URL (the
// api_base_url setting or HALVORY_API_BASE_URL) and the bearer token (api_token). The account
// command refuses to store a value that fails them, and the web-service client refuses to send
// with one, so a value is judged alike wherever it comes from.
//
// Nothing here quotes the value it judges: an address may hold a password and a token is the
// user's secret.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace app::api {

// The longest base URL accepted, in characters (code points).
inline constexpr std::size_t MAX_BASE_URL_CHARS = 2048;
// The longest token accepted, in bytes: a bearer token is a few hundred bytes at most.
inline constexpr std::size_t MAX_TOKEN_BYTES = 4096;

// Why a base URL cannot be used, in the order the check looks for them.
enum class BaseUrlProblem {
  TooLong,            // over MAX_BASE_URL_CHARS
  NotUtf8,            // not strict UTF-8
  ControlCharacter,   // C0, DEL or C1 (U+0080-U+009F)
  DirectionCharacter, // a bidi control: U+202A-202E, U+2066-2069, U+200E, U+200F, U+061C
  Invisible,          // any other character that shows as nothing (text::is_default_ignorable)
  Space,
  Backslash,          // a backslash, which a browser reads as "/" and libcurl does not
  NotHttp,            // does not start with "https://" or "http://" (any letter case)
  QueryOrFragment,    // a "?" or a "#" anywhere
  NoHost,             // nothing, or no host name, between "//" and the path
  HostCharacter,      // the host (or an IPv6 zone id) breaks the host rule (host_problem)
  BadPort,            // a port outside 1 to 65535
  Login,              // a user name, password or login options before the host
  Unreadable,         // libcurl's URL parser refuses it
  NotAscii,           // a character beyond printable ASCII in the path
};

// True when `url` starts with `scheme` (lower case) and "://", the scheme in any letter case.
bool starts_with_scheme(std::string_view url, std::string_view scheme);

// The first problem of `url` as the web service's base URL, or nullopt when it can be used.
// The whole address is printable ASCII: a character beyond it in the path (a no-break space, a
// line separator, a letter of another script) would be sent %-escaped, to a path that looks
// right when shown and is not the service's; such a character is written %-escaped. The host
// is taken from the text itself: an empty authority ("https:///path", "http:///127.0.0.1:8080")
// has no host, although libcurl would read the path as one; the host then follows host_problem.
std::optional<BaseUrlProblem> check_base_url(std::string_view url);

// The host rule, for any address read by libcurl's URL parser (`parsed`): the web service's
// and a proxy's. The host is ASCII letters, digits, hyphens, underscores and dots, or a
// bracketed IPv6 address whose zone id holds only those: libcurl maps any other host through
// IDN under a UTF-8 locale (a zero-width space or a soft hyphen vanishes) and refuses it under
// a C locale, so the host checked, matched against no_proxy and shown would not be the one
// connected to. An international name is written in its ASCII form ("xn--…"). NoHost for an
// address without a host, HostCharacter for one that breaks the rule, else nullopt.
std::optional<BaseUrlProblem> host_problem(CURLU* parsed);

// The problem as said of the address, to follow "The base URL " or "it ": "has no host name".
std::string_view problem_phrase(BaseUrlProblem problem);

// Where the base URL in force came from. The built-in address passes the check, so a wrong one
// is always one of these.
enum class BaseUrlSource {
  Stored,       // the api_base_url setting
  Environment,  // HALVORY_API_BASE_URL
};

// The client's text for a base URL that fails the check, naming where it came from but never
// its value: "The web service address in HALVORY_API_BASE_URL is wrong: it has no host name."
std::string setting_problem_text(BaseUrlProblem problem, BaseUrlSource source);

// The client's text for a stored token that fails token_problem (`problem`): it says the token
// cannot be sent and how to store it again, never the token.
std::string stored_token_problem_text(std::string_view problem);

// Why `token` cannot be sent as the bearer token, to follow "The token " or "the token "
// ("holds a control character"), or nullopt when it can. A token is printable ASCII
// (U+0020-U+007E, blanks included) of at most MAX_TOKEN_BYTES bytes: a header value travels as
// bytes, so a letter beyond ASCII would reach the service as something else, and an invisible
// character (a byte-order mark, a direction mark, a zero-width space) pasted with the token
// would make it another token that looks the same. Checked in this order: length, UTF-8,
// control characters, invisible characters (text::is_default_ignorable), any other character
// beyond ASCII.
std::optional<std::string> token_problem(std::string_view token);

}  // namespace app::api
