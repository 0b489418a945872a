#include "app/api/client.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "app/api/address_check.h"
#include "app/api/curl_url.h"
#include "app/api/proxy.h"
#include "app/config.h"
#include "app/db/database.h"
#include "app/utils/json_depth.h"
#include "app/utils/pyjson.h"
#include "app/utils/shared_setting.h"
#include "app/utils/text.h"

namespace app::client {

namespace {

using Clock = std::chrono::steady_clock;

// Never destroyed: a request still running on a worker may read it while the process ends.
SharedSetting<ClientOptions>& options_in_force() {
  static auto* options = new SharedSetting<ClientOptions>();
  return *options;
}

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw ApiOfflineError("The HTTP client could not be initialised");
    }
  });
}

// "https" or "http": the scheme of an address that passed the address check, which refuses any
// other.
std::string scheme_of(const std::string& url) { return api::starts_with_scheme(url, "https") ? "https" : "http"; }

// Looks no deeper than json_depth::MAX_DEPTH levels: pyjson::dumps refuses anything deeper.
bool has_non_finite_number(const Json& value, std::size_t depth = 0) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured() && depth < json_depth::MAX_DEPTH) {
    for (const auto& item : value) {
      if (has_non_finite_number(item, depth + 1)) return true;
    }
  }
  return false;
}

// application/x-www-form-urlencoded: letters, digits and "_.-~" stay, a blank becomes "+",
// every other byte %XX.
std::string form_encode(const Params& params) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  const auto encode = [&out](const std::string& text) {
    for (const unsigned char c : text) {
      if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
      }
    }
  };
  bool first = true;
  for (const auto& [name, value] : params) {
    if (!first) out.push_back('&');
    first = false;
    encode(name);
    out.push_back('=');
    encode(value);
  }
  return out;
}

// "30 seconds", "5 minutes", "1500 milliseconds".
std::string span_text(std::chrono::milliseconds span) {
  const auto ms = span.count();
  if (ms % 60000 == 0 && ms >= 120000) return std::to_string(ms / 60000) + " minutes";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " milliseconds";
}

// "64 MB", "1.5 MB", "1000 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes < 1024 * 1024) return std::to_string(bytes) + " bytes";
  const std::size_t tenths = bytes * 10 / (1024 * 1024);
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " MB";
}

// libcurl's bound on all header bytes of one reply together (its MAX_HTTP_RESP_HEADER_SIZE,
// which its public headers do not give); past it libcurl ends the transfer as a receive error.
constexpr std::size_t CURL_MAX_HEADER_TOTAL = 300 * 1024;

// The redirects followed within one request at most.
constexpr int MAX_REDIRECTS = 30;

// State shared with libcurl's callbacks. The counts, the deadline for the answer and the floor
// speed cover the whole request, every redirect included; the rest is reset for each exchange
// (begin_hop).
struct Transfer {
  std::size_t max_bytes = 0;
  std::size_t received = 0;  // header and body bytes of every exchange so far
  bool answered = false;     // a header line of a reply came back
  std::chrono::milliseconds timeout{0};
  long floor_bytes_per_second = 0;
  std::chrono::milliseconds floor_time{0};

  // From the moment the first request was sent.
  bool started = false;
  Clock::time_point request_start;
  // No reply that is not a redirect to follow has come yet: the deadline for the answer holds.
  bool awaiting_answer = true;
  bool deadline_passed = false;
  // The floor speed: every byte moved either way, measured in windows of floor_time.
  std::uint64_t moved = 0;
  Clock::time_point window_start;
  std::uint64_t window_moved = 0;
  bool too_slow = false;

  std::string body;
  bool too_large = false;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_uploaded = 0;
  curl_off_t last_downloaded = 0;
  bool timed_out = false;
  bool reached = false;       // a connection to the service was made (TLS not necessarily set up)
  bool connected = false;     // the connection is ready and the request was about to be sent
  bool tls_started = false;   // the secure connection to the service began (SOCKS proxy only)
  long status = 0;            // of the latest status line
  bool headers_done = false;  // the blank line after the headers came: what follows is trailers
  std::size_t header_bytes = 0;  // of this exchange's reply
  // A redirect's Location: the exchange was ended on that header, before its body.
  std::optional<std::string> location;
  // What libcurl reports of a failed exchange: the system's error of the last socket call, and
  // the proxy's answer to CONNECT (0 when none came).
  long os_errno = 0;
  long connect_code = 0;
  // The proxy every exchange of the request goes through (they all go to the same host).
  std::optional<proxy::Proxy> proxy;

  // The peer reset the connection (or it was gone when written to): a connection was made, even
  // when libcurl had not yet seen it set up and counts it as a failed connect.
  bool reset_by_peer() const { return os_errno == ECONNRESET || os_errno == EPIPE; }

  void begin_hop() {
    body.clear();
    too_large = false;
    last_activity = Clock::now();
    last_uploaded = 0;
    last_downloaded = 0;
    timed_out = false;
    reached = false;
    connected = false;
    tls_started = false;
    status = 0;
    headers_done = false;
    header_bytes = 0;
    location.reset();
  }

  // Counts `bytes` toward the size cap; false (and too_large) when they do not fit.
  bool take(std::size_t bytes) {
    if (bytes > max_bytes - std::min(max_bytes, received)) {
      too_large = true;
      return false;
    }
    received += bytes;
    moved += bytes;
    return true;
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (!transfer->take(bytes)) return 0;  // libcurl ends the transfer with a write error
  try {
    transfer->body.append(data, bytes);
  } catch (...) {
    return 0;  // out of memory: libcurl ends the transfer with a write error
  }
  transfer->last_activity = Clock::now();
  return bytes;
}

// The status of a status line ("HTTP/1.1 302 Found", "HTTP/2 200"), else 0.
long status_of(std::string_view line) {
  if (!line.starts_with("HTTP/")) return 0;
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
  long status = 0;
  for (const char c : line.substr(blank + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// The statuses followed as redirects, as libcurl follows them.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The trimmed value of a "Location:" header line (any letter case), else nullopt.
std::optional<std::string_view> location_of(std::string_view line) {
  constexpr std::string_view kName = "location:";
  if (line.size() < kName.size() || text::to_lower_ascii(line.substr(0, kName.size())) != kName) {
    return std::nullopt;
  }
  std::string_view value = line.substr(kName.size());
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return value;
}

// Every header byte counts toward the size cap. A redirect with a Location in its headers ends
// the exchange on that header, so nothing more of it (its body above all) is read, whoever it
// points to; the caller judges where it points. A Location that is empty, blank, folded onto
// the next line or sent in a trailer after the body is no redirect: the reply then fails on its
// status.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  transfer->last_activity = Clock::now();
  transfer->answered = true;
  if (!transfer->take(bytes)) return 0;
  transfer->header_bytes += bytes;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    transfer->status = status_of(line);
    transfer->headers_done = false;
    return bytes;
  }
  if (line == "\r\n" || line == "\n") {
    transfer->headers_done = true;
    // An informational reply (1xx) is followed by the real one; any other is the answer.
    if (transfer->status < 100 || transfer->status > 199) transfer->awaiting_answer = false;
    return bytes;
  }
  if (transfer->headers_done || !is_redirect(transfer->status)) return bytes;
  const auto location = location_of(line);
  if (!location || location->empty()) return bytes;
  try {
    transfer->location.emplace(*location);
  } catch (...) {
    // Out of memory: the write error ends the transfer.
  }
  return 0;  // libcurl ends the transfer with a write error
}

// The connection is up and the request is about to go: the wait for the service starts
// now, so a slow set-up (bounded on its own by the connect time-out) does not shorten it. The
// first request starts the deadline for the answer and the floor speed's first window.
int on_connected(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  transfer->last_activity = now;
  transfer->reached = true;
  transfer->connected = true;
  if (!transfer->started) {
    transfer->started = true;
    transfer->request_start = now;
    transfer->window_start = now;
  }
  return CURL_PREREQFUNC_OK;
}

// libcurl begins the secure connection to the service: through a SOCKS proxy, only once the
// proxy connected to it. Set only for a SOCKS proxy (an HTTPS proxy's own secure connection
// would come here too).
CURLcode on_tls_start(CURL*, void*, void* user) {
  static_cast<Transfer*>(user)->tls_started = true;
  return CURLE_OK;
}

// libcurl closes every socket of an exchange through here. A socket with a peer was connected:
// the service (or the proxy) was reached, even when the TLS handshake on it then did not end
// (libcurl keeps no connect time for such a connection). A socket the peer reset has no peer any
// more: that case is told by the reset itself (Transfer::reset_by_peer).
int on_close_socket(void* user, curl_socket_t socket) {
  auto* transfer = static_cast<Transfer*>(user);
  sockaddr_storage peer{};
  socklen_t length = sizeof(peer);
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) transfer->reached = true;
  return ::close(socket);
}

// The timers: a silence as long as the time-out (any byte moved restarts it), no answer within
// the time-out of the first request across all redirects, or fewer bytes than the floor speed
// allows in a window of the floor time, each ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (uploaded > transfer->last_uploaded) transfer->moved += static_cast<std::uint64_t>(uploaded - transfer->last_uploaded);
  if (downloaded != transfer->last_downloaded || uploaded != transfer->last_uploaded) {
    transfer->last_downloaded = downloaded;
    transfer->last_uploaded = uploaded;
    transfer->last_activity = now;
  }
  if (transfer->started && transfer->awaiting_answer && now - transfer->request_start >= transfer->timeout) {
    transfer->deadline_passed = true;
    return 1;
  }
  if (now - transfer->last_activity >= transfer->timeout) {
    transfer->timed_out = true;
    return 1;
  }
  if (transfer->started && transfer->floor_time.count() > 0 && now - transfer->window_start >= transfer->floor_time) {
    const auto window_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer->window_start);
    const std::uint64_t floor = static_cast<std::uint64_t>(transfer->floor_bytes_per_second) *
                                static_cast<std::uint64_t>(window_ms.count()) / 1000;
    if (transfer->moved - transfer->window_moved < floor) {
      transfer->too_slow = true;
      return 1;
    }
    transfer->window_start = now;
    transfer->window_moved = transfer->moved;
  }
  return 0;
}

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using api::CurlUrl;

void append_header(CurlSlist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) throw ApiOfflineError("The HTTP client could not build the request headers");
  list.release();
  list.reset(grown);
}

template <typename T>
void set_option(CURL* handle, CURLoption option, T value) {
  const CURLcode code = curl_easy_setopt(handle, option, value);
  if (code != CURLE_OK) throw ApiOfflineError(curl_easy_strerror(code));
}

// " (the request was redirected 2 times)", or nothing without redirects.
std::string redirected_text(int redirects) {
  if (redirects == 0) return "";
  return " (the request was redirected " + std::to_string(redirects) + (redirects == 1 ? " time)" : " times)");
}

// "The web service did not answer within 30 seconds", with the redirects followed on the way.
std::string no_answer_text(const Transfer& transfer, int redirects) {
  return "The web service did not answer within " + span_text(transfer.timeout) + redirected_text(redirects) + ".";
}

// A redirect's connection set-up is given only what is left of the deadline (exchange), at least
// the 1 ms libcurl can be given, in which it opens no connection; so its running out is the
// deadline's, whatever libcurl's own timer rounded it to. A hop that starts after the deadline
// (its redirect was read only then) is ended by on_progress before it connects.
bool deadline_ended_set_up(CURLcode code, const Transfer& transfer) {
  return code == CURLE_OPERATION_TIMEDOUT && transfer.started && transfer.awaiting_answer && !transfer.connected;
}

// What went wrong when the service was reached but no reply line came back.
std::string unanswered_text(CURLcode code, const Transfer& transfer, const std::string& text) {
  if (transfer.reset_by_peer()) return "The web service closed the connection without a reply.";
  switch (code) {
    case CURLE_GOT_NOTHING:
      return "The web service closed the connection without a reply.";
    case CURLE_UNSUPPORTED_PROTOCOL:  // HTTP/0.9, or a first line that is no status line
    case CURLE_WEIRD_SERVER_REPLY:
      return "The web service answered with something that is not an HTTP reply (" + text + ").";
    default:
      return "The web service was reached, but no reply came from it (" + text + ").";
  }
}

// The exchange ended before the tunnel through the proxy to the service was open: the failure
// is the proxy's, whatever ended it (the client's own timers included). An HTTP proxy's tunnel
// is open once it answered CONNECT with 2xx; a SOCKS proxy's once the secure connection to the
// service began through it, or, for http, the request was about to go.
bool failed_before_tunnel(const Transfer& transfer) {
  if (!transfer.proxy || transfer.connected) return false;
  if (transfer.proxy->kind == proxy::Kind::Socks) return !transfer.tls_started;
  return transfer.connect_code < 200 || transfer.connect_code > 299;
}

// The proxy's failure, said plainly with the setting to check; no address is quoted (the
// setting may hold a password).
[[noreturn]] void throw_proxy_failure(CURLcode code, const Transfer& transfer, int redirects) {
  const std::string check = "check the " + transfer.proxy->variable + " setting";
  if (code == CURLE_COULDNT_RESOLVE_PROXY) {
    throw ApiProxyError("Offline — the proxy server's name could not be found; " + check + ".");
  }
  // libcurl's connect time-out, or one of the client's own timers: on_progress is the only
  // callback that aborts a transfer.
  const bool timer_ended = code == CURLE_OPERATION_TIMEDOUT || code == CURLE_ABORTED_BY_CALLBACK;
  if (timer_ended && !transfer.reached && transfer.started) {
    // A redirect's hop given only what was left of the deadline for the answer (or none): the
    // service was late, the proxy was not waited for.
    throw ApiTransferError(no_answer_text(transfer, redirects));
  }
  if ((code == CURLE_COULDNT_CONNECT && !transfer.reset_by_peer()) || (timer_ended && !transfer.reached)) {
    throw ApiProxyError("Offline — the proxy server could not be reached; " + check + ".");
  }
  if (transfer.connect_code == 407) {
    throw ApiProxyError("The proxy server asks for a user name and password (status 407); " + check + ".");
  }
  if (transfer.connect_code != 0) {
    throw ApiProxyError("The proxy server did not connect to the web service: it answered with status " +
                        std::to_string(transfer.connect_code) + ".");
  }
  if (transfer.too_slow) {
    throw ApiProxyError("The proxy server was too slow to connect to the web service: under " +
                        std::to_string(transfer.floor_bytes_per_second) + " bytes a second for " +
                        span_text(transfer.floor_time) + redirected_text(redirects) + ".");
  }
  if (timer_ended) {
    throw ApiProxyError("The proxy server did not connect to the web service within " + span_text(transfer.timeout) +
                        redirected_text(redirects) + ".");
  }
  if (transfer.reset_by_peer() || code == CURLE_COULDNT_CONNECT || code == CURLE_GOT_NOTHING ||
      code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR) {
    throw ApiProxyError("The proxy server closed the connection before it connected to the web service.");
  }
  throw ApiProxyError("The proxy server failed before it connected to the web service (" +
                      std::string(curl_easy_strerror(code)) + ").");
}

bool is_certificate_failure(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
         code == CURLE_SSL_INVALIDCERTSTATUS;
}

// Ends a failed exchange with the error that says what happened: ApiLimitError for a broken
// limit, ApiTransferError once the service was reached (connected, or its certificate seen),
// ApiOfflineError when it could not be reached at all.
[[noreturn]] void throw_transfer_failure(CURLcode code, const Transfer& transfer, const ClientOptions& options,
                                         const char* error_text, int redirects) {
  const std::string reason = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    throw ApiLimitError("The web service's reply is larger than " + size_text(options.max_reply_bytes) + ".");
  }
  if (code == CURLE_OUT_OF_MEMORY && transfer.answered && !transfer.headers_done) {
    // libcurl's own bound on one header line, which it reports as out of memory.
    throw ApiLimitError("A header line of the web service's reply is longer than " +
                        size_text(CURL_MAX_HTTP_HEADER) + ", the most the HTTP client reads.");
  }
  if (code == CURLE_RECV_ERROR && transfer.answered && !transfer.headers_done &&
      transfer.header_bytes + CURL_MAX_HTTP_HEADER > CURL_MAX_HEADER_TOTAL) {
    // libcurl refused the header line that would have passed its bound on all of them.
    throw ApiLimitError("The headers of the web service's reply are larger than " + size_text(CURL_MAX_HEADER_TOTAL) +
                        " together, the most the HTTP client reads.");
  }
  if (failed_before_tunnel(transfer)) throw_proxy_failure(code, transfer, redirects);
  if (transfer.deadline_passed || deadline_ended_set_up(code, transfer)) {
    throw ApiTransferError(no_answer_text(transfer, redirects));
  }
  if (transfer.too_slow) {
    throw ApiLimitError("The web service replied too slowly (under " +
                        std::to_string(options.low_speed_bytes_per_second) + " bytes a second for " +
                        span_text(options.low_speed_time) + ").");
  }
  if (transfer.reached && !transfer.connected && (transfer.timed_out || code == CURLE_OPERATION_TIMEDOUT)) {
    // Connected, but the handshake of the secure connection never ended.
    throw ApiTransferError("The secure connection to the web service did not complete within " +
                           span_text(transfer.timeout) + ".");
  }
  if (transfer.timed_out) {
    if (transfer.answered) {
      throw ApiTransferError("The web service stopped sending its reply: no data for " +
                             span_text(transfer.timeout) + ".");
    }
    // Once connected, a silence before the answer is the deadline's (on_progress checks it
    // first): this one is the connection set-up.
    throw ApiOfflineError("Timed out: the web service could not be reached within " + span_text(transfer.timeout));
  }
  if (is_certificate_failure(code)) {
    throw ApiTransferError("The web service's certificate could not be verified (" + reason + ").");
  }
  if (code == CURLE_SSL_CONNECT_ERROR && transfer.reset_by_peer()) {
    throw ApiTransferError("The web service closed the connection before the secure connection was set up.");
  }
  if (code == CURLE_SSL_CONNECT_ERROR) {
    throw ApiTransferError("The secure connection to the web service could not be set up (" + reason + ").");
  }
  std::string text = curl_easy_strerror(code);
  if (error_text[0] != '\0') text += std::string(": ") + error_text;
  if (!transfer.answered) {
    // "Offline" only when no connection was made at all. A request that was sent was reached
    // (on_connected); a failed secure connection was handled above.
    if (!transfer.reached && !transfer.reset_by_peer()) throw ApiOfflineError(text);
    throw ApiTransferError(unanswered_text(code, transfer, text));
  }
  if (transfer.status >= 100 && transfer.status <= 199 && transfer.awaiting_answer) {
    throw ApiTransferError("The web service answered with status " + std::to_string(transfer.status) +
                           " and no reply after it (" + text + ").");
  }
  switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      throw ApiTransferError("The web service's reply broke off before it was complete (" + text + ").");
    default:
      throw ApiTransferError("The web service's reply could not be read (" + text + ").");
  }
}

// One request as sent: `body` present means POST with a JSON body, absent means GET.
struct Request {
  std::string url;
  std::optional<std::string> body;
};

// One exchange of `request`. The reply, or, when the service redirected, nothing with
// transfer.location set.
HttpResponse exchange(const Request& request, const std::string& scheme, const Headers& headers,
                      const ClientOptions& options, Transfer& transfer, int redirects) {
  CurlEasy handle(curl_easy_init());
  if (!handle) throw ApiOfflineError("The HTTP client could not be initialised");
  CURL* const h = handle.get();
  transfer.begin_hop();
  char error_text[CURL_ERROR_SIZE] = {0};

  CurlSlist header_list;
  for (const auto& [name, value] : headers) append_header(header_list, name + ": " + value);
  if (request.body) {
    append_header(header_list, "Content-Type: application/json");
    append_header(header_list, "Expect:");  // no 100-continue round trip
  }

  set_option(h, CURLOPT_URL, request.url.c_str());
  set_option(h, CURLOPT_PROTOCOLS_STR, scheme.c_str());
  set_option(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are judged by `perform`
  set_option(h, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(h, CURLOPT_SSL_VERIFYHOST, 2L);
  set_option(h, CURLOPT_NOSIGNAL, 1L);
  // The proxy is chosen by `perform` alone (an empty one means none, whatever the environment
  // says); it is always a tunnel, so that only the service answers the request, and its answer to
  // CONNECT is no reply of the service.
  set_option(h, CURLOPT_PROXY, transfer.proxy ? transfer.proxy->address.c_str() : "");
  set_option(h, CURLOPT_NOPROXY, "");
  set_option(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
  set_option(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A redirect's connection set-up counts toward the deadline for the answer.
  auto connect_limit = transfer.timeout;
  if (transfer.started) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        transfer.request_start + transfer.timeout - Clock::now());
    connect_limit = std::clamp(left, std::chrono::milliseconds(1), transfer.timeout);
  }
  set_option(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
  // A declared length over what is left of the cap fails before the body is read (0 would
  // mean no limit; on_body refuses every byte then anyway).
  const std::size_t room = transfer.max_bytes - std::min(transfer.max_bytes, transfer.received);
  if (room > 0) set_option(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(room));
  set_option(h, CURLOPT_NOPROGRESS, 0L);
  set_option(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  set_option(h, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  set_option(h, CURLOPT_PREREQFUNCTION, &on_connected);
  set_option(h, CURLOPT_PREREQDATA, static_cast<void*>(&transfer));
  if (transfer.proxy && transfer.proxy->kind == proxy::Kind::Socks) {
    set_option(h, CURLOPT_SSL_CTX_FUNCTION, &on_tls_start);
    set_option(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&transfer));
  }
  set_option(h, CURLOPT_CLOSESOCKETFUNCTION, &on_close_socket);
  set_option(h, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&transfer));
  set_option(h, CURLOPT_WRITEFUNCTION, &on_body);
  set_option(h, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set_option(h, CURLOPT_HEADERFUNCTION, &on_header);
  set_option(h, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set_option(h, CURLOPT_ERRORBUFFER, error_text);
  set_option(h, CURLOPT_USERAGENT, "HalvoryTarnlow");
  if (header_list) set_option(h, CURLOPT_HTTPHEADER, header_list.get());
  if (request.body) {
    set_option(h, CURLOPT_POST, 1L);
    set_option(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    set_option(h, CURLOPT_POSTFIELDS, request.body->c_str());
  } else {
    set_option(h, CURLOPT_HTTPGET, 1L);
  }

  transfer.last_activity = Clock::now();
  const CURLcode code = curl_easy_perform(h);
  if (transfer.location) return {};
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &transfer.os_errno);
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &transfer.connect_code);
  if (code != CURLE_OK) throw_transfer_failure(code, transfer, options, error_text, redirects);

  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status_code);
  response.body = std::move(transfer.body);
  return response;
}

// The text of one part of `url`, or empty when it has none.
std::string url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  return api::url_part_of(url, part, flags).value_or("");
}

// Who answers a URL: scheme and host in lower case, and the port, a default one included.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

Origin origin_of(CURLU* url) {
  return Origin{text::to_lower_ascii(url_part(url, CURLUPART_SCHEME)),
                text::to_lower_ascii(url_part(url, CURLUPART_HOST)),
                url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

// `url` read as libcurl reads it, and then, when given, `location` resolved against it the way
// libcurl resolves a redirect. Any scheme is read, so that a refusal can name it; nullptr when
// either cannot be read.
CurlUrl parse(const std::string& url, const std::optional<std::string>& location = std::nullopt) {
  CurlUrl parsed(curl_url());
  if (!parsed) throw ApiOfflineError("The HTTP client could not read the redirect");
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return nullptr;
  }
  constexpr unsigned int kAsFollowed = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (location && curl_url_set(parsed.get(), CURLUPART_URL, location->c_str(), kAsFollowed) != CURLUE_OK) {
    return nullptr;
  }
  return parsed;
}

// The address a redirect pointed to, for a message: without user name, password, query and
// fragment, and bounded.
std::string shown_address(CURLU* url) {
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY,
                               CURLUPART_FRAGMENT}) {
    curl_url_set(url, part, nullptr, 0);
  }
  return text::bounded_message(url_part(url, CURLUPART_URL), 200, 1);
}

// The request that follows a redirect of `from` (status `status`) to `location`. Only the
// service that `first_url` addresses is trusted: a redirect to another scheme, host or port
// throws ApiTransferError that says so first and then names where it pointed. As libcurl does, a POST becomes a GET
// without body on 301, 302 and 303 and stays a POST on 307 and 308.
Request redirected(const Request& from, long status, const std::string& location,
                   const std::string& first_url) {
  const CurlUrl target = parse(from.url, location);
  if (!target) {
    throw ApiTransferError("The web service redirected the request to an address that cannot be read; "
                           "the redirect was not followed.");
  }
  const CurlUrl trusted = parse(first_url);
  if (!trusted || origin_of(target.get()) != origin_of(trusted.get())) {
    throw ApiTransferError("The web service redirected the request to another address, which was not followed: " +
                           shown_address(target.get()) + ".");
  }
  Request next{url_part(target.get(), CURLUPART_URL), from.body};
  if (status == 301 || status == 302 || status == 303) next.body.reset();
  return next;
}

// The proxy for `url` (every redirect followed stays with its host). Throws ApiProxyError when the
// proxy setting cannot be read as an address.
std::optional<proxy::Proxy> proxy_of(const std::string& url, const std::string& scheme) {
  const CurlUrl parsed = parse(url);
  if (!parsed) return std::nullopt;  // libcurl refuses it as a wrong address
  std::string host = url_part(parsed.get(), CURLUPART_HOST);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto chosen = proxy::proxy_for(scheme, host);
  if (!chosen) return std::nullopt;
  switch (chosen->kind) {
    case proxy::Kind::Http:
    case proxy::Kind::Socks:
      return chosen;
    case proxy::Kind::Unsupported:
      throw ApiProxyError("The proxy setting " + chosen->variable +
                          " names a kind of proxy that is not supported (use http://, https://, socks4:// or "
                          "socks5://); check it.");
    case proxy::Kind::BadHost:
      throw ApiProxyError("The proxy setting " + chosen->variable + " " +
                          std::string(api::problem_phrase(api::BaseUrlProblem::HostCharacter)) + "; check it.");
    case proxy::Kind::Unreadable:
      break;
  }
  throw ApiProxyError("The proxy setting " + chosen->variable + " cannot be read as an address; check it.");
}

// One request to `url`, whose base URL passed the address check (checked_url), with the
// redirects that stay with the service that `url` addresses (at most MAX_REDIRECTS). The size cap
// counts the header and body bytes of every exchange together, the deadline for the answer runs
// from the first request to the reply that is not followed, and the floor speed holds over the
// whole request; only the idle timer is restarted by each byte.
HttpResponse perform(const std::string& url, const Headers& headers, const std::optional<std::string>& body) {
  const std::string scheme = scheme_of(url);
  for (const auto& [name, value] : headers) {
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      // The value itself is never repeated: it is the user's secret.
      throw ApiOfflineError("Invalid header value for " + name +
                            ": it holds a line break or NUL character");
    }
  }

  ensure_curl_initialised();
  const ClientOptions options = client_options();
  Transfer transfer;
  transfer.timeout = options.idle_timeout;
  transfer.max_bytes = options.max_reply_bytes;
  transfer.floor_bytes_per_second = options.low_speed_bytes_per_second;
  transfer.floor_time = options.low_speed_time;
  transfer.proxy = proxy_of(url, scheme);
  Request request{url, body};
  for (int redirects = 0;; ++redirects) {
    HttpResponse response = exchange(request, scheme, headers, options, transfer, redirects);
    if (!transfer.location) return response;
    if (redirects == MAX_REDIRECTS) {
      throw ApiTransferError("The web service redirected the request too many times.");
    }
    request = redirected(request, transfer.status, *transfer.location, url);
  }
}

// The message of a reply whose status is neither a success (2xx) nor an error (4xx, 5xx).
std::string not_success_text(long status) {
  const std::string head = "The web service answered with status " + std::to_string(status);
  if (status == 205 || status == 206) {
    return head + ", which carries no complete reply; nothing of the reply was used.";
  }
  if (status >= 300 && status <= 399) {
    return head + ", a redirect without an address that can be followed; nothing of the reply was used.";
  }
  return head + ", which is not a success; nothing of the reply was used.";
}

// Bounded: a reply's error may be megabytes or many thousand lines long.
std::string error_member_text(const Json& value) {
  if (value.is_string()) return text::bounded_message(value.get_ref<const std::string&>());
  if (value.is_null()) return "";
  // Within json_depth::MAX_DEPTH (the reply was measured before parsing), so dump's recursion
  // is bounded.
  return text::bounded_message(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

namespace {

// The base URL in force and where it came from, read once so that the two belong together:
// the api_base_url setting when it holds a text, else DEFAULT_API_BASE_URL. The built-in
// address passes the address check, so a wrong default came from the environment.
struct BaseUrl {
  std::string url;
  api::BaseUrlSource source;
};
BaseUrl base_url_in_force() {
  const auto stored = database::get_config("api_base_url");
  if (stored && !stored->empty()) return {*stored, api::BaseUrlSource::Stored};
  return {config::DEFAULT_API_BASE_URL, api::BaseUrlSource::Environment};
}

}  // namespace

std::string get_api_base_url() { return base_url_in_force().url; }

namespace {

std::string joined(std::string base, const std::string& path) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

// _url(path), once the base URL in force (the setting or HALVORY_API_BASE_URL) passed the
// account command's checks; ApiAddressError, naming where it came from, with nothing sent, when
// it did not. The address is never quoted: it may hold a password or a token.
std::string checked_url(const std::string& path) {
  const BaseUrl base = base_url_in_force();
  if (const auto problem = api::check_base_url(base.url)) {
    throw ApiAddressError(api::setting_problem_text(*problem, base.source));
  }
  return joined(base.url, path);
}

}  // namespace

std::string _url(const std::string& path) { return joined(get_api_base_url(), path); }

Headers _auth_headers() {
  const auto token = database::get_config("api_token");
  if (!token || token->empty()) return {};
  if (const auto problem = api::token_problem(*token)) throw ApiTokenError(api::stored_token_problem_text(*problem));
  return {{"Authorization", "Bearer " + *token}};
}

Json post(const std::string& path, const Json& json, bool authed) {
  const Headers headers = authed ? _auth_headers() : Headers{};
  const std::string url = checked_url(path);
  if (has_non_finite_number(json)) {
    throw ApiOfflineError("Out of range float values are not JSON compliant");
  }
  std::string body;
  try {
    body = pyjson::dumps(json);
  } catch (const json_depth::TooDeepError& e) {
    throw ApiOfflineError(std::string("The request cannot be written as JSON: ") + e.what());
  }
  return _handle_response(perform(url, headers, body));
}

Json get(const std::string& path, const std::optional<Params>& params) {
  const Headers headers = _auth_headers();
  std::string url = checked_url(path);
  if (params && !params->empty()) url += "?" + form_encode(*params);
  return _handle_response(perform(url, headers, std::nullopt));
}

ApiError unexpected_reply(const std::string& detail, int status_code) {
  return ApiError(status_code, "Unexpected reply from the web service: " + detail + ".");
}

Json _handle_response(const HttpResponse& resp) {
  const bool error_status = resp.status_code >= 400 && resp.status_code <= 599;
  // 205 carries no content and 206 only part of it (nothing partial is ever asked for).
  const bool success = resp.status_code >= 200 && resp.status_code <= 299 && resp.status_code != 205 &&
                       resp.status_code != 206;
  if (!success && !error_status) throw ApiError(static_cast<int>(resp.status_code), not_success_text(resp.status_code));
  Json data;
  try {
    data = json_depth::parse(resp.body);
  } catch (const json_depth::TooDeepError& e) {
    throw unexpected_reply(e.what(), error_status ? static_cast<int>(resp.status_code) : 0);
  }
  if (data.is_discarded()) {
    // A success must be JSON: a captive portal's page or an empty body is no reply.
    if (success) throw unexpected_reply(resp.body.empty() ? "the reply is empty" : "the reply is not JSON");
    data = Json::object();
  }
  if (success) return data;
  const std::string fallback = "HTTP " + std::to_string(resp.status_code);
  std::string message = fallback;
  if (data.is_object()) {
    const auto it = data.find("error");
    if (it != data.end()) message = error_member_text(*it);
  }
  throw ApiError(static_cast<int>(resp.status_code), message);
}

ClientOptions client_options() { return options_in_force().get(); }

ScopedClientOptions::ScopedClientOptions(const ClientOptions& options)
    : previous_(options_in_force().exchange(options)) {}

ScopedClientOptions::~ScopedClientOptions() { options_in_force().exchange(previous_); }

ScopedRequestTimeout::ScopedRequestTimeout(std::chrono::milliseconds timeout) {
  options_in_force().update([&](ClientOptions& options) { previous_ = std::exchange(options.idle_timeout, timeout); });
}

ScopedRequestTimeout::~ScopedRequestTimeout() {
  options_in_force().update([&](ClientOptions& options) { options.idle_timeout = previous_; });
}

}  // namespace app::client
