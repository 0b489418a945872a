// What the client and a sync run make of replies no well-behaved service sends, from a raw
// loopback listener: "Offline" only when no connection was made, otherwise a text that says the
// service was reached and what went wrong; and no message quotes an address's secret.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/api/client.h"
#include "app/api/sync.h"
#include "app/db/database.h"
#include "canned_reply_listener.h"
#include "loopback_peer.h"
#include "support/fake_web_service.h"
#include "support/temp_dir.h"

namespace {

using app::client::ApiError;
using app::client::ApiOfflineError;
using app::client::ApiTransferError;
using std::chrono::milliseconds;
using testing_support::CannedAnswer;
using testing_support::CannedReplyListener;

enum class Kind { Offline, Transfer, Error };

// The kind of error the client threw for a pull, and its text; nullopt when it returned.
std::optional<std::pair<Kind, std::string>> pull_failure() {
  try {
    app::client::get("/api/sync/pull", app::client::Params{{"since", "2020-01-01"}});
    return std::nullopt;
  } catch (const ApiTransferError& e) {
    return std::pair{Kind::Transfer, std::string(e.what())};
  } catch (const ApiOfflineError& e) {
    return std::pair{Kind::Offline, std::string(e.what())};
  } catch (const ApiError& e) {
    return std::pair{Kind::Error, e.message};
  }
}

std::string pull_body() {
  return R"({"tarnlowCustomers":[],"tarnlowInvoices":[],"tarnlowExpenses":[],"serverTime":"2099-01-01T00:00:00Z"})";
}

std::string reply(const std::string& head, const std::string& body) {
  return head + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Header lines of `total` bytes together, none longer than libcurl reads in one line.
std::string padding_headers(std::size_t total) {
  std::string out;
  for (int i = 0; out.size() < total; ++i) out += "X-Pad-" + std::to_string(i) + ": " + std::string(50000, 'p') + "\r\n";
  return out;
}

class ReplyShapeTest : public ::testing::Test {
 protected:
  testing_support::TempDataDir data;
};

// Each shape, as the client names it and as the sync run reports it; nothing is applied and the
// cursor stays.
TEST_F(ReplyShapeTest, AServiceThatWasReachedIsNeverCalledOffline) {
  const app::client::ScopedRequestTimeout timeout(milliseconds(1000));
  const std::string not_http = "The web service answered with something that is not an HTTP reply (";
  const struct {
    const char* name;
    std::string bytes;
    milliseconds hold;
    const char* scheme;
    Kind kind;
    std::string text;  // whole, or a beginning when it ends in "("
  } cases[] = {
      {"closed at once", "", milliseconds(0), "http", Kind::Transfer,
       "The web service closed the connection without a reply."},
      {"no status line", "hello\r\n\r\n", milliseconds(0), "http", Kind::Transfer, not_http},
      {"a four-digit status", reply("HTTP/1.1 2000 OK", pull_body()), milliseconds(0), "http", Kind::Transfer, not_http},
      {"HTTP/0.9", pull_body(), milliseconds(0), "http", Kind::Transfer, not_http},
      {"TLS handshake never answered", "", milliseconds(4000), "https", Kind::Transfer,
       "The secure connection to the web service did not complete within 1 second."},
      {"a 200 that is a web page", reply("HTTP/1.1 200 OK", "<html>Log in to the hotel Wi-Fi</html>"),
       milliseconds(0), "http", Kind::Error, "Unexpected reply from the web service: the reply is not JSON."},
      {"an empty 200", reply("HTTP/1.1 200 OK", ""), milliseconds(0), "http", Kind::Error,
       "Unexpected reply from the web service: the reply is empty."},
      {"a 206 with a whole pull", reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/*", pull_body()),
       milliseconds(0), "http", Kind::Error,
       "The web service answered with status 206, which carries no complete reply; nothing of the reply was used."},
      {"a 205 with a whole pull", reply("HTTP/1.1 205 Reset Content", pull_body()), milliseconds(0), "http",
       Kind::Error,
       "The web service answered with status 205, which carries no complete reply; nothing of the reply was used."},
      {"headers over libcurl's total", reply("HTTP/1.1 200 OK\r\n" + padding_headers(320 * 1024) + "X-End: 1", pull_body()),
       milliseconds(0), "http", Kind::Transfer,
       "The headers of the web service's reply are larger than 307200 bytes together, the most the HTTP client reads."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CannedReplyListener listener(c.bytes, c.hold);
    app::database::set_config("api_base_url", listener.url(c.scheme));
    const auto failure = pull_failure();
    if (!failure) {
      ADD_FAILURE() << "the reply was taken";
      continue;
    }
    const bool prefix = c.text.back() == '(';
    EXPECT_EQ(prefix ? failure->second.substr(0, c.text.size()) : failure->second, c.text);
    EXPECT_EQ(failure->first, c.kind) << failure->second;

    const auto result = app::sync::sync_now();
    EXPECT_FALSE(result.ok);
    const std::string shown = result.error.value_or("");
    EXPECT_EQ(prefix ? shown.substr(0, c.text.size()) : shown, c.text);
    EXPECT_FALSE(app::database::get_config("last_pull_at").has_value());
  }
}

// A service that takes the connection and resets it (SO_LINGER 0) at once, or once the request or
// the TLS hello came, was reached: the reset often comes before libcurl has seen the connection
// set up, and the socket has no peer left when it is closed.
TEST_F(ReplyShapeTest, AConnectionResetByTheServiceIsNeverCalledOffline) {
  using testing_support::LoopbackPeer;
  for (const auto act : {LoopbackPeer::Act::ResetAtOnce, LoopbackPeer::Act::ResetAfterFirstBytes}) {
    for (const char* scheme : {"http", "https"}) {
      SCOPED_TRACE(std::string(scheme) + (act == LoopbackPeer::Act::ResetAtOnce ? " at once" : " after the request"));
      const LoopbackPeer service(act);
      app::database::set_config("api_base_url", service.url(scheme));
      for (int i = 0; i < 100; ++i) {
        const auto failure = pull_failure();
        ASSERT_TRUE(failure.has_value());
        ASSERT_EQ(failure->first, Kind::Transfer) << "try " << i << ": " << failure->second;
        ASSERT_EQ(failure->second.rfind("The web service closed the connection ", 0), 0u) << failure->second;
      }
      EXPECT_EQ(app::sync::sync_now().error.value_or("").rfind("The web service closed the connection ", 0), 0u);
    }
  }
}

// No connection at all: a port nobody listens on, a name that does not resolve.
TEST_F(ReplyShapeTest, OnlyAServiceThatCannotBeConnectedToIsOffline) {
  int closed_port = 0;
  {
    const CannedReplyListener gone("");
    closed_port = gone.port();
  }
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(closed_port), std::string("http://no-such-host.invalid")}) {
    SCOPED_TRACE(url);
    app::database::set_config("api_base_url", url);
    const auto failure = pull_failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->first, Kind::Offline) << failure->second;
    EXPECT_EQ(app::sync::sync_now().error, std::optional<std::string>(app::sync::OFFLINE_MESSAGE));
  }
}

// A redirect whose next hop cannot connect (the service's queue is full) before the wait for the
// answer runs out, or that comes only after it ran out: the request ends with the deadline's own
// text, not the HTTP client's connect time-out.
TEST_F(ReplyShapeTest, AHopStartedAfterTheDeadlineSaysTheServiceDidNotAnswer) {
  const milliseconds limit(300);
  const app::client::ScopedRequestTimeout timeout(limit);
  for (const int delay : {0, 150, 290, 310, 400}) {
    SCOPED_TRACE(delay);
    const CannedReplyListener listener(
        {{"HTTP/1.1 302 Found\r\nLocation: /api/sync/pull\r\nContent-Length: 0\r\n\r\n", milliseconds(delay)}},
        true);
    app::database::set_config("api_base_url", listener.url());
    const auto failure = pull_failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->second.rfind("The web service did not answer within 300 milliseconds", 0), 0u) << failure->second;
  }
}

// Whatever ends a request once the wait for the answer ran out is the deadline's: a redirect is
// not followed (no further connection), a close is not "closed without a reply". For this,
// libcurl must be asleep when the deadline passes, as it is when its own connect timer fired
// earlier, here because the tunnel through a proxy took a while to open.
TEST_F(ReplyShapeTest, AnEndAfterTheDeadlineIsTheDeadlines) {
  using testing_support::LoopbackPeer;
  const testing_support::ScopedEnv no_bypass("no_proxy", std::nullopt);
  const testing_support::ScopedEnv no_bypass_upper("NO_PROXY", std::nullopt);
  const app::client::ScopedRequestTimeout timeout(milliseconds(300));
  const std::string late = "The web service did not answer within 300 milliseconds";
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"a redirect", "HTTP/1.1 307 Temporary Redirect\r\nLocation: /api/sync/push\r\nContent-Length: 0\r\n\r\n",
       late + " (the request was redirected 1 time)."},
      {"a close", "", late + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CannedReplyListener service(
        {{c.bytes, milliseconds(400)}, {reply("HTTP/1.1 200 OK", R"({"counts":{}})")}});
    const LoopbackPeer slow_tunnel(LoopbackPeer::Act::RelayConnect, "", service.port(), milliseconds(100));
    const testing_support::ScopedEnv proxy("http_proxy", slow_tunnel.url());
    app::database::set_config("api_base_url", service.url());
    try {
      app::client::post("/api/sync/push", app::client::Json::object());
      ADD_FAILURE() << "a reply was taken";
    } catch (const ApiTransferError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    std::this_thread::sleep_for(milliseconds(300));  // time for a second connection to be taken
    EXPECT_EQ(slow_tunnel.connections(), 1);
  }
}

// The address's user, password, query and fragment never show, wherever the address fails:
// an address that holds them, or whose scheme is not http(s), is a wrong setting refused before
// anything is sent (not "offline"); a name that does not resolve, a port nobody listens on, a
// reply that is not HTTP and a redirect to an address that holds them fail without showing them.
TEST_F(ReplyShapeTest, NoMessageShowsTheSecretsOfTheAddress) {
  const CannedReplyListener not_http("hello\r\n\r\n");
  const CannedReplyListener elsewhere(
      "HTTP/1.1 302 Found\r\nLocation: http://usr2:SECRETPW2@127.0.0.2:1/x?tok=SECRETQ2#SECRETF2\r\nContent-Length: 0\r\n\r\n");
  const std::string secrets = "usr:SECRETPW@";
  const std::string tail = "/x?tok=SECRETQ#SECRETF";
  const std::string wrong = "The stored web service address (set with halvory-tarnlow-account set-base-url) is wrong: it ";
  const std::string not_http_scheme = wrong + "must start with https:// (or http://).";
  const std::string query = wrong + "holds a query (\"?\") or a fragment (\"#\"); give only the address and its path.";
  const std::string login = wrong + "holds a user name or password.";
  const struct {
    std::string url;
    std::optional<std::string> text;
  } cases[] = {
      {"ftp://" + secrets + "h.example" + tail, not_http_scheme},
      {"FILE:///etc/" + secrets + tail, not_http_scheme},
      {secrets + "h.example" + tail, not_http_scheme},
      {"http://" + secrets + "no-such-host.invalid" + tail, query},
      {"http://no-such-host.invalid/x#SECRETF", query},
      {"http://" + secrets + "127.0.0.1:1/x", login},
      {"http://" + secrets + "[::1/x", wrong + "cannot be read as a web address."},
      {"http://no-such-host.invalid/x", app::sync::OFFLINE_MESSAGE},
      {"http://127.0.0.1:1/x", app::sync::OFFLINE_MESSAGE},
      {"http://127.0.0.1:" + std::to_string(not_http.port()) + "/x", std::nullopt},
      {"http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    app::database::set_config("api_base_url", c.url);
    const auto failure = pull_failure();
    ASSERT_TRUE(failure.has_value());
    std::string shown = failure->second;
    const auto result = app::sync::sync_now();
    if (c.text) EXPECT_EQ(result.error, c.text);
    shown += "\n" + result.error.value_or("");
    for (const char* secret : {"usr", "SECRET"}) {
      EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
    }
  }
}

}  // namespace
