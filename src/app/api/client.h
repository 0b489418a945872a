#pragma once
// The only road from the application to its web service: one JSON request against the
// configured base URL, with the user's bearer token, answered by the decoded JSON reply or by
// one of two error kinds.
//
// Stateless: the base URL setting and the token are read from the settings store on every
// request, each request uses a fresh connection, nothing is retried. Calls block the calling
// thread (the sync workers, never the GUI thread). Safe to call from several threads at once.
//
// Transport rules:
// - The base URL in force (the api_base_url setting, else HALVORY_API_BASE_URL or the built-in
//   one) must pass the account command's checks (api::check_base_url: printable ASCII, http://
//   or https:// in any letter case, a host, no user name or password, no query or fragment ...);
//   anything else fails before a byte is sent (ApiAddressError, naming where the address came
//   from), so a token never travels in the clear by a guessed scheme, nor to a path the address
//   did not mean. A stored token that fails api::token_problem is refused before anything is sent
//   (ApiTokenError). `post` and `get` check the token first, then the address.
// - Server certificates are always verified against the system trust store.
// - Only the service of the configured address is trusted: a redirect is followed (at most 30)
//   only to the same scheme, host and port, token included, and a redirect anywhere else fails
//   the request before anything more of it is read or anything is sent there. A POST becomes a
//   GET without body on 301, 302 and 303, and stays a POST on 307 and 308.
// - Only a 2xx reply other than 205 and 206 is a success. 4xx and 5xx are the service's refusals (ApiError with its
//   error text); any other status that is not followed as a redirect (a 3xx without a usable
//   Location, a Location sent only in a trailer, 1xx, 600 and above) is an ApiError naming the
//   status, and nothing of its body is used.
// - REQUEST_TIMEOUT_SECONDS bounds setting up the connection, the wait for the answer counted
//   from the first request across all its redirects (a chain of slow hops ends within one
//   time-out), and, once the answer is arriving, every silence (no byte moved either way).
// - A reply that never ends is still cut off (ClientOptions): a request slower than a floor
//   speed for a while is given up, and a reply larger than a cap is not read on. Each ends the
//   request with ApiLimitError. The cap counts every header and body byte of a request, its
//   redirects included (a redirect's body is not read at all); the floor holds over the whole
//   request, its redirects included. There is no limit on the whole exchange: the floor and the
//   cap already end every reply (at the latest after cap / floor), and any shorter limit would fail
//   a large pull on a slow but working line on every retry, since its cursor moves only once
//   the whole reply has arrived.
// - A failure once a connection to the service was made (it closed without a reply, answered
//   with something that is not HTTP, a secure connection that did not complete in time, no
//   answer in time, a certificate that cannot be verified, a reply cut off, a redirect loop, a
//   redirect to another address, a reply that stalls) is an ApiTransferError that says what
//   happened (a refused redirect names where it pointed); ApiOfflineError alone means no
//   connection was made (refused, unresolvable, unreachable, connect time-out). A connection
//   that the service reset at once, even before libcurl saw it set up, was made.
// - A proxy named by the environment (app/api/proxy.h) is used as a tunnel (CONNECT, or SOCKS).
//   A failure before the tunnel to the service is open is the proxy's (ApiProxyError); once it
//   is open, failures are the service's as above.
// - No message quotes the base URL's user name, password, query or fragment.
// - A reply nested deeper than json_depth::MAX_DEPTH is refused unparsed, and an error text
//   taken from a reply is bounded (text::bounded_message).

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace app::client {

using Json = nlohmann::ordered_json;

inline constexpr int REQUEST_TIMEOUT_SECONDS = 30;

// The service could not be reached: no connection was made (name resolution, connection refused
// or timed out, network unreachable), or the request was refused before sending (a header value,
// a body that cannot be written as JSON). The text is the transport failure's own. Its
// subclasses are the failures once a connection was made.
class ApiOfflineError : public std::runtime_error {
 public:
  explicit ApiOfflineError(const std::string& text) : std::runtime_error(text) {}
};

// The service was reached, but no usable reply came of it: it closed the connection without a
// reply, answered with something that is not HTTP, did not complete the secure connection or
// answer in time, its certificate could not be verified, the reply broke off, stalled, or redirected too often or
// to an address that is not the service's own. A transport failure
// like any other (callers that catch ApiOfflineError see it), but its text says what happened,
// so that it can be shown instead of "offline".
class ApiTransferError : public ApiOfflineError {
 public:
  using ApiOfflineError::ApiOfflineError;
};

// The proxy server that the environment names (http_proxy, https_proxy, ALL_PROXY, see
// app/api/proxy.h) failed, so the web service was not asked: the setting cannot be read, names
// a kind of proxy that is not supported or a host that breaks the host rule (nothing is sent
// then), the proxy could not be reached (its text then begins "Offline — "), it closed the
// connection, or it would not connect to the web service (the client's own time-outs and floor
// speed included). The text says which and names the setting to check, never
// its address.
class ApiProxyError : public ApiOfflineError {
 public:
  using ApiOfflineError::ApiOfflineError;
};

// The stored token fails api::token_problem (a byte-order mark, a no-break space, a control
// character ...), so nothing was sent: a wrong setting, not a failure of the line. The text says
// that the stored token cannot be sent and how to store it again; it never quotes the token.
class ApiTokenError : public ApiOfflineError {
 public:
  using ApiOfflineError::ApiOfflineError;
};

// A reply that broke one of the limits of ClientOptions (too slow, too large); its text says
// which.
class ApiLimitError : public ApiTransferError {
 public:
  using ApiTransferError::ApiTransferError;
};

// The service answered with an error status (400-599), or a reply did not hold what the
// caller needs (status_code 0). what() is `message`.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status_code, const std::string& message)
      : std::runtime_error(message), status_code(status_code), message(message) {}

  int status_code;
  std::string message;
};

// The web service address (the api_base_url setting, or HALVORY_API_BASE_URL) cannot be used:
// it fails api::check_base_url. Nothing was sent. The text never quotes the address, which may
// hold a password or a token. status_code 0.
class ApiAddressError : public ApiError {
 public:
  explicit ApiAddressError(const std::string& text) : ApiError(0, text) {}
};

// ApiError(status_code, "Unexpected reply from the web service: " + detail + "."): a reply
// that does not hold what the caller needs.
ApiError unexpected_reply(const std::string& detail, int status_code = 0);

// Query parameters, sent in this order.
using Params = std::vector<std::pair<std::string, std::string>>;
using Headers = std::map<std::string, std::string>;

// What the transport hands to _handle_response.
struct HttpResponse {
  long status_code = 0;
  std::string body;
};

// `api_base_url` when stored and not empty, else config::DEFAULT_API_BASE_URL. Not trimmed or
// validated here.
std::string get_api_base_url();

// The base URL without any trailing "/", followed by `path` unchanged.
std::string _url(const std::string& path);

// Empty, or exactly {"Authorization": "Bearer " + token} when a non-empty token is stored.
// ApiTokenError, never quoting the token, when it fails api::token_problem.
Headers _auth_headers();

// POSTs `json` (UTF-8 JSON text, non-ASCII as \u escapes, content type application/json) to
// _url(path), once the base URL passed its checks; with `authed` the token header is sent.
// Returns _handle_response's value. Throws ApiOfflineError, ApiError (ApiAddressError for a
// base URL that failed); settings-store failures pass through unchanged.
Json post(const std::string& path, const Json& json, bool authed = true);

// GETs _url(path) with `params` form-encoded after "?" (none when absent), always with the
// token header when one is stored. Errors as `post`.
Json get(const std::string& path, const std::optional<Params>& params = std::nullopt);

// Only a 2xx status other than 205 (no content) and 206 (partial content) is a success: its body
// is decoded as JSON and returned whatever its type; a body that is not JSON, an empty one
// included, throws unexpected_reply saying so. 400-599 throws
// ApiError(status, message) with the object's "error" member (texts as they are, null as empty
// text, other values as JSON text; bounded by text::bounded_message) or "HTTP <status>" (also
// for a body that is not JSON). Any
// other status throws ApiError(status, a text naming the status) without reading the body. A
// body nested deeper than json_depth::MAX_DEPTH throws unexpected_reply (with the reply's
// status when it is 400-599, else 0).
Json _handle_response(const HttpResponse& resp);

// The limits of every request. The defaults hold in the program; tests shorten them with
// ScopedClientOptions.
struct ClientOptions {
  // Connection set-up, the wait for the answer from the first request on (redirects included),
  // and every silence once the answer is arriving.
  std::chrono::milliseconds idle_timeout{REQUEST_TIMEOUT_SECONDS * 1000};
  // Fewer bytes moved (either way, headers included) than `low_speed_bytes_per_second` on
  // average over a window of `low_speed_time` ends the request, however many redirects it went
  // through: a server that keeps the idle timer alive with a byte now and then. 100 B/s
  // is far below any link that can carry a pull, and far above a dribble.
  long low_speed_bytes_per_second = 100;
  std::chrono::seconds low_speed_time{REQUEST_TIMEOUT_SECONDS};
  // The most reply bytes read, headers and bodies of every redirect together. 64 MiB is over ten times the largest real reply (a first pull
  // of 10,000 records with Bengali names and addresses is 4-5 MB, so this is some 130,000
  // records, decades of one office's work) and bounds the memory an endless reply can take.
  std::size_t max_reply_bytes = 64u << 20;
};

// The options in force (the defaults unless a ScopedClientOptions is alive).
ClientOptions client_options();

// Replaces the options for the lifetime of the object, for every thread.
class ScopedClientOptions {
 public:
  explicit ScopedClientOptions(const ClientOptions& options);
  ~ScopedClientOptions();
  ScopedClientOptions(const ScopedClientOptions&) = delete;
  ScopedClientOptions& operator=(const ScopedClientOptions&) = delete;

 private:
  ClientOptions previous_;
};

// Replaces only the idle time-out (REQUEST_TIMEOUT_SECONDS) for the lifetime of the object,
// for every thread (tests use it to wait a second instead of thirty).
class ScopedRequestTimeout {
 public:
  explicit ScopedRequestTimeout(std::chrono::milliseconds timeout);
  ~ScopedRequestTimeout();
  ScopedRequestTimeout(const ScopedRequestTimeout&) = delete;
  ScopedRequestTimeout& operator=(const ScopedRequestTimeout&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace app::client
