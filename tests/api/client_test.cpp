// The web-service client against a loopback fake service; the fake's request log is the
// oracle for what went over the wire.

#include "app/api/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <limits>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "app/config.h"
#include "app/db/database.h"
#include "support/fake_web_service.h"
#include "support/temp_dir.h"

namespace {

using app::client::ApiError;
using app::client::ApiOfflineError;
using app::client::Json;
using app::database::set_config;
using testing_support::FakeWebService;
using testing_support::TempDataDir;
using testing_support::TempDir;

// The values of every header named `name` (letter case ignored) in one logged request.
std::vector<std::string> header_values(const Json& request, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& pair : request["headers"]) {
    const std::string key = pair[0];
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      values.push_back(pair[1]);
    }
  }
  return values;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { set_config("api_base_url", fake.base_url()); }

  TempDataDir data;
  FakeWebService fake;
};

TEST(ClientUrlTest, BaseUrlAndPathJoinWithoutDoubleSlashes) {
  TempDataDir data;
  struct Case {
    std::optional<std::string> stored;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"https://example.test", "https://example.test/api/sync/pull"},
      {"https://example.test/", "https://example.test/api/sync/pull"},
      {"https://example.test///", "https://example.test/api/sync/pull"},
      {"https://example.test/office/", "https://example.test/office/api/sync/pull"},
      {"", app::config::DEFAULT_API_BASE_URL + "/api/sync/pull"},
      {std::nullopt, app::config::DEFAULT_API_BASE_URL + "/api/sync/pull"},
  };
  for (const auto& c : cases) {
    set_config("api_base_url", c.stored);
    EXPECT_EQ(app::client::_url("/api/sync/pull"), c.expected) << c.stored.value_or("NULL");
  }
  app::database::delete_config("api_base_url");
  EXPECT_EQ(app::client::get_api_base_url(), app::config::DEFAULT_API_BASE_URL);
}

const std::string kStatusHead = "The web service answered with status ";
const std::string kRedirectTail = ", a redirect without an address that can be followed; nothing of the reply was used.";
const std::string kNotSuccessTail = ", which is not a success; nothing of the reply was used.";
const std::string kNoWholeReplyTail = ", which carries no complete reply; nothing of the reply was used.";

TEST(ClientResponseTest, StatusDecidesSuccessAndErrorTextComesFromTheBody) {
  struct Case {
    long status;
    std::string body;
    std::optional<Json> value;      // success: the returned value
    std::optional<std::string> error;  // failure: ApiError's message
  };
  const std::vector<Case> cases = {
      {200, "", std::nullopt, "Unexpected reply from the web service: the reply is empty."},
      {200, "<html>portal</html>", std::nullopt, "Unexpected reply from the web service: the reply is not JSON."},
      {200, "{\"tarnlowCustomers\": [", std::nullopt, "Unexpected reply from the web service: the reply is not JSON."},
      {200, "[1, 2]", Json::array({1, 2}), std::nullopt},
      {200, "\"text\"", Json("text"), std::nullopt},
      {204, "", std::nullopt, "Unexpected reply from the web service: the reply is empty."},
      {299, "{\"a\": 1}", Json{{"a", 1}}, std::nullopt},
      {205, "{\"a\": 1}", std::nullopt, kStatusHead + "205" + kNoWholeReplyTail},
      {206, "{\"a\": 1}", std::nullopt, kStatusHead + "206" + kNoWholeReplyTail},
      {302, "{\"a\": 1}", std::nullopt, kStatusHead + "302" + kRedirectTail},
      {300, "", std::nullopt, kStatusHead + "300" + kRedirectTail},
      {399, "{\"error\": \"x\"}", std::nullopt, kStatusHead + "399" + kRedirectTail},
      {199, "{\"a\": 1}", std::nullopt, kStatusHead + "199" + kNotSuccessTail},
      {600, "{\"a\": 1}", std::nullopt, kStatusHead + "600" + kNotSuccessTail},
      {0, "{\"a\": 1}", std::nullopt, kStatusHead + "0" + kNotSuccessTail},
      {400, "{\"error\": \"Bad since\"}", std::nullopt, "Bad since"},
      {404, "{\"error\": \"\"}", std::nullopt, ""},
      {404, "{\"error\": null}", std::nullopt, ""},
      {409, "{\"error\": 7}", std::nullopt, "7"},
      {500, "<html>Internal</html>", std::nullopt, "HTTP 500"},
      {502, "[\"error\"]", std::nullopt, "HTTP 502"},
      {503, "{\"message\": \"down\"}", std::nullopt, "HTTP 503"},
      {599, "", std::nullopt, "HTTP 599"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    if (c.value) {
      EXPECT_EQ(app::client::_handle_response({c.status, c.body}), *c.value);
    } else {
      try {
        app::client::_handle_response({c.status, c.body});
        ADD_FAILURE() << "no ApiError";
      } catch (const ApiError& e) {
        EXPECT_EQ(e.status_code, c.status >= 200 && c.status <= 204 ? 0 : c.status);
        EXPECT_EQ(e.message, *c.error);
        EXPECT_EQ(std::string(e.what()), *c.error);
      }
    }
  }
}

// A reply nested beyond the bound is refused before it is parsed (dumping, copying or comparing
// it would recurse once per level), and an error text is kept short whatever the service sends.
TEST(ClientResponseTest, DeepOrHugeBodiesGiveBoundedErrors) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string too_deep = "Unexpected reply from the web service: JSON nested more than 256 levels deep.";
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "line\\n";
  struct Case {
    long status;
    std::string body;
    int want_status;
    std::string want_message;
  };
  const std::vector<Case> cases = {
      {500, "{\"error\": " + nested(50000) + "}", 500, too_deep},
      {200, nested(2000000), 0, too_deep},
      {200, "{\"tarnlowCustomers\": [{\"id\": \"x\", \"address\": " + nested(1000) + "}]}", 0, too_deep},
      {500, "{\"error\": \"" + lines + "\"}", 500, "line\nline\nline\nline\u2026"},
      {500, "{\"error\": \"" + std::string(50u << 20, 'x') + "\"}", 500, std::string(299, 'x') + "\u2026"},
      {500, "{\"error\": " + nested(255) + "}", 500, std::string(255, '[') + std::string(44, ']') + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 40));
    try {
      app::client::_handle_response({c.status, c.body});
      ADD_FAILURE() << "no ApiError";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status_code, c.want_status);
      EXPECT_EQ(e.message, c.want_message);
    }
  }
  EXPECT_EQ(app::client::_handle_response({200, nested(256)}).dump(), nested(256));
}

TEST_F(ClientTest, TokenHeaderFormsOnGetAndPost) {
  struct Case {
    std::optional<std::optional<std::string>> stored;  // outer nullopt: no row
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::optional<std::string>("abc123"), {"Bearer abc123"}},
      {std::optional<std::string>("  spaced "), {"Bearer   spaced "}},
      {std::optional<std::string>(""), {}},
      {std::optional<std::string>(std::nullopt), {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    if (c.stored) {
      set_config("api_token", *c.stored);
    } else {
      app::database::delete_config("api_token");
    }
    app::client::get("/api/sync/pull", app::client::Params{{"since", "1970-01-01T00:00:00+00:00"}});
    app::client::post("/api/sync/push", Json::object());
  }
  set_config("api_token", std::string("secret"));
  app::client::post("/api/sync/push", Json::object(), /*authed=*/false);

  const Json log = fake.requests();
  ASSERT_EQ(log.size(), cases.size() * 2 + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(header_values(log[2 * i], "Authorization"), cases[i].expected) << "GET " << i;
    EXPECT_EQ(header_values(log[2 * i + 1], "Authorization"), cases[i].expected) << "POST " << i;
  }
  EXPECT_TRUE(header_values(log.back(), "Authorization").empty());
}

TEST_F(ClientTest, RequestsCarryJsonBodyAndEncodedQueryAsSent) {
  Json body;
  body["zeta"] = "ঢাকা café";
  body["alpha"] = Json::array({1.5, nullptr, 40});
  app::client::post("/api/sync/push", body);
  app::client::get("/api/sync/pull",
                   app::client::Params{{"since", "2024-05-01T10:00:00.5+00:00"}, {"q", "a b&c"}});
  EXPECT_THROW(app::client::get("/api/sync/pull"), ApiError);  // the fake wants "since"

  const Json log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["body"],
            "{\"zeta\": \"\\u09a2\\u09be\\u0995\\u09be caf\\u00e9\", \"alpha\": [1.5, null, 40]}");
  EXPECT_EQ(header_values(log[0], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(log[1]["query"], "since=2024-05-01T10%3A00%3A00.5%2B00%3A00&q=a+b%26c");
  EXPECT_EQ(log[1]["params"]["since"][0], "2024-05-01T10:00:00.5+00:00");
  EXPECT_EQ(log[2]["query"], "");
}

TEST_F(ClientTest, ErrorRepliesOfTheServiceBecomeApiError) {
  fake.fault({{"action", "status"}, {"status", 404}, {"body", "{\"error\": \"x\"}"}});
  fake.fault({{"action", "status"}, {"status", 500}, {"contentType", "text/html"},
              {"body", "<html><body>Internal Server Error</body></html>"}});
  for (const auto& [status, message] : {std::pair{404, "x"}, std::pair{500, "HTTP 500"}}) {
    try {
      app::client::get("/api/sync/pull");
      ADD_FAILURE() << "no ApiError for " << status;
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status_code, status);
      EXPECT_EQ(e.message, message);
    }
  }
}

// Every case must fail before a single request reaches the service: an address that fails the
// account command's checks as a wrong setting (libcurl alone would send most of them to the
// fake, at the wrong path or with the path read as the host), the rest with ApiOfflineError.
TEST_F(ClientTest, RefusedBeforeSending) {
  const std::string host_port = "127.0.0.1:" + std::to_string(fake.port());
  enum class Refusal { Address, Offline };
  struct Case {
    std::string name;
    std::string base_url;
    std::string token;
    Json body;
    Refusal refusal;
  };
  const std::vector<Case> cases = {
      {"no scheme", host_port, "t", Json::object(), Refusal::Address},
      {"other scheme", "ftp://" + host_port, "t", Json::object(), Refusal::Address},
      {"user and password", "http://office:s3cret@" + host_port, "t", Json::object(), Refusal::Address},
      {"query", "http://" + host_port + "/?token=s3cret", "t", Json::object(), Refusal::Address},
      {"fragment", "http://" + host_port + "/#s3cret", "t", Json::object(), Refusal::Address},
      {"empty host", "http:///" + host_port, "t", Json::object(), Refusal::Address},
      {"empty host, path", "http:////" + host_port + "/s3cret", "t", Json::object(), Refusal::Address},
      {"no-break space in the path", "http://" + host_port + "/\u00A0", "t", Json::object(), Refusal::Address},
      {"line separator in the path", "http://" + host_port + "/s3cret\u2028", "t", Json::object(), Refusal::Address},
      {"ideographic space in the path", "http://" + host_port + "/s3cret\u3000", "t", Json::object(),
       Refusal::Address},
      {"soft hyphen in the path", "http://" + host_port + "/s3\u00ADcret", "t", Json::object(), Refusal::Address},
      {"byte-order mark first", "\uFEFFhttp://" + host_port + "/s3cret", "t", Json::object(), Refusal::Address},
      {"backslash", "http://" + host_port + "\\s3cret/", "t", Json::object(), Refusal::Address},
      {"token with LF", fake.base_url(), "abc\nX-Injected: 1", Json::object(), Refusal::Offline},
      {"token with CR", fake.base_url(), "abc\rdef", Json::object(), Refusal::Offline},
      {"token with NUL", fake.base_url(), std::string("abc\0def", 7), Json::object(), Refusal::Offline},
      {"token with C1", fake.base_url(), "abc\xc2\x85", Json::object(), Refusal::Offline},
      {"token not UTF-8", fake.base_url(), "abc\x85", Json::object(), Refusal::Offline},
      {"token with BOM", fake.base_url(), "\xef\xbb\xbf" "abc", Json::object(), Refusal::Offline},
      {"token with RLO", fake.base_url(), "abc\u202E", Json::object(), Refusal::Offline},
      {"NaN amount", fake.base_url(), "t",
       Json{{"amount", std::numeric_limits<double>::quiet_NaN()}}, Refusal::Offline},
      {"infinite amount", fake.base_url(), "t",
       Json{{"rows", Json::array({Json{{"amount", -std::numeric_limits<double>::infinity()}}})}}, Refusal::Offline},
  };
  for (const auto& c : cases) {
    set_config("api_base_url", c.base_url);
    set_config("api_token", c.token);
    if (c.refusal == Refusal::Address) {
      for (const auto& call : {std::function<void()>([&] { app::client::post("/api/sync/push", c.body); }),
                               std::function<void()>([] { app::client::get("/api/sync/pull"); })}) {
        try {
          call();
          ADD_FAILURE() << c.name << ": no failure";
        } catch (const app::client::ApiAddressError& e) {
          EXPECT_TRUE(e.message.starts_with("The stored web service address (set with halvory-tarnlow-account set-base-url) is wrong: it ")) << e.message;
          EXPECT_EQ(e.message.find("s3cret"), std::string::npos) << e.message;
        }
      }
      continue;
    }
    EXPECT_THROW(app::client::post("/api/sync/push", c.body), ApiOfflineError) << c.name;
    if (c.body.empty()) {
      EXPECT_THROW(app::client::get("/api/sync/pull"), ApiOfflineError) << c.name;
    }
  }
  EXPECT_TRUE(fake.requests().empty()) << fake.requests().dump();

  // The secret never shows in the error text.
  set_config("api_base_url", fake.base_url());
  for (const char* token : {"s3cret\nvalue", "s3cret\xef\xbb\xbfvalue"}) {
    set_config("api_token", token);
    try {
      app::client::get("/api/sync/pull");
      ADD_FAILURE();
    } catch (const ApiOfflineError& e) {
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    }
  }
}

// With both the token and the address wrong, `post` and `get` name the same one first: the token.
TEST_F(ClientTest, PostAndGetCheckTheTokenThenTheAddress) {
  set_config("api_base_url", "ftp://127.0.0.1:" + std::to_string(fake.port()));
  set_config("api_token", "\xef\xbb\xbft");
  EXPECT_THROW(app::client::post("/api/sync/push", Json::object()), app::client::ApiTokenError);
  EXPECT_THROW(app::client::get("/api/sync/pull"), app::client::ApiTokenError);
  set_config("api_token", "t");
  EXPECT_THROW(app::client::post("/api/sync/push", Json::object()), app::client::ApiAddressError);
  EXPECT_THROW(app::client::get("/api/sync/pull"), app::client::ApiAddressError);
}

TEST_F(ClientTest, SchemeInAnyLetterCaseIsAccepted) {
  set_config("api_base_url", "HTTP://127.0.0.1:" + std::to_string(fake.port()) + "/");
  EXPECT_TRUE(app::client::get("/api/sync/pull", app::client::Params{{"since", "2020-01-01"}})
                  .contains("serverTime"));
}

// The default base URL is fixed when the program loads, so the case runs in a child process
// started with HALVORY_API_BASE_URL present but empty.
TEST_F(ClientTest, EmptyEnvironmentBaseUrlIsAWrongSetting) {
  if (!app::config::DEFAULT_API_BASE_URL.empty()) {
    const std::string out = testing_support::run_command(
        "HALVORY_API_BASE_URL= /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=ClientTest.EmptyEnvironmentBaseUrlIsAWrongSetting 2>&1");
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    return;
  }
  set_config("api_base_url", "");
  EXPECT_EQ(app::client::_url("/api/sync/pull"), "/api/sync/pull");
  EXPECT_THROW(app::client::get("/api/sync/pull"), app::client::ApiAddressError);
}

TEST_F(ClientTest, SilenceEndsTheRequestButASteadyTrickleDoesNot) {
  const app::client::ScopedRequestTimeout timeout(std::chrono::milliseconds(1000));

  fake.fault({{"action", "silence"}, {"seconds", 8}});
  const auto start = std::chrono::steady_clock::now();
  try {
    app::client::get("/api/sync/pull");
    ADD_FAILURE() << "no failure";
  } catch (const app::client::ApiTransferError& e) {  // reached: not "offline"
    EXPECT_EQ(std::string(e.what()), "The web service did not answer within 1 second.");
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::milliseconds(6000));  // the idle timer, not the server

  // About 2.5 s in total, never more than 0.3 s without a byte.
  fake.fault({{"action", "trickle"}, {"chunk", 16}, {"delay", 0.3}});
  const auto trickle_start = std::chrono::steady_clock::now();
  const Json reply =
      app::client::get("/api/sync/pull", app::client::Params{{"since", "2030-01-01T00:00:00+00:00"}});
  EXPECT_GT(std::chrono::steady_clock::now() - trickle_start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(reply.contains("serverTime"));
}

// Replies that never end: each limit ends the request on its own, with its own text, long
// before the fake's safety stop (20 s) would.
TEST_F(ClientTest, RepliesThatNeverEndAreCutOffByTheirLimits) {
  using std::chrono::seconds;
  app::client::ClientOptions slow;  // one byte every 0.5 s: under the floor speed
  slow.low_speed_time = seconds(2);
  app::client::ClientOptions large;
  large.max_reply_bytes = 1u << 20;
  app::client::ClientOptions declared_large;
  declared_large.max_reply_bytes = 1000;
  struct Case {
    Json fault;
    app::client::ClientOptions options;
    std::string message;
  };
  const Case cases[] = {
      {{{"action", "dribble"}, {"delay", 0.5}, {"seconds", 20}},
       slow,
       "The web service replied too slowly (under 100 bytes a second for 2 seconds)."},
      {{{"action", "endless"}, {"chunk", 4096}, {"seconds", 20}},
       large,
       "The web service's reply is larger than 1 MB."},
      {{{"action", "reply"}, {"body", std::string(2000, ' ')}},
       declared_large,
       "The web service's reply is larger than 1000 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const app::client::ScopedClientOptions options(c.options);
    fake.fault(c.fault);
    const auto start = std::chrono::steady_clock::now();
    try {
      app::client::get("/api/sync/pull");
      ADD_FAILURE() << "the reply was taken";
    } catch (const app::client::ApiLimitError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "other failure: " << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(8));
  }
}

// The connection set-up and the wait for the reply have a time-out each. A loopback listener
// whose one-place accept queue is held full drops the client's first two SYNs, so the connection
// only comes up with the second retransmission about three seconds later; the server then
// thinks for well over half a time-out before answering. Neither phase is too slow on its own,
// and each leaves a margin of a second or more for a loaded machine.
TEST(ClientTimeoutTest, SlowConnectionSetUpDoesNotShortenTheWaitForTheReply) {
  TempDataDir data;
  using std::chrono::milliseconds;
  const auto fd_closer = [](int* fd) { ::close(*fd); };
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  const std::unique_ptr<int, decltype(fd_closer)> close_listener(&listener, fd_closer);
  const std::unique_ptr<int, decltype(fd_closer)> close_filler(&filler, fd_closer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  const timeval wait_limit{10, 0};  // the server thread never hangs the test
  ASSERT_EQ(::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait_limit, sizeof wait_limit), 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  const auto start = std::chrono::steady_clock::now();
  milliseconds connected_after{0};
  std::thread server([&] {
    std::this_thread::sleep_for(milliseconds(1800));  // past the first retransmission
    const int first = ::accept(listener, nullptr, nullptr);  // room for the second one
    if (first >= 0) ::close(first);
    const int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    connected_after =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &wait_limit, sizeof wait_limit);
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(conn, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    std::this_thread::sleep_for(milliseconds(2500));
    const std::string reply =
        "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n"
        "{\"ok\": true}";
    ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(conn);
  });

  set_config("api_base_url", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  const app::client::ScopedRequestTimeout timeout(milliseconds(4000));
  Json reply;
  try {
    reply = app::client::get("/api/sync/pull");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  server.join();
  // The set-up (at least 1.8 s, however the retransmissions fall on a busy machine) and the
  // reply's 2.5 s together outlast the time-out: only a wait that starts once connected holds.
  ASSERT_GE(connected_after, milliseconds(1800)) << "the connection set-up was not slowed";
  ASSERT_GT(took, milliseconds(4000));
  EXPECT_EQ(reply, (Json{{"ok", true}}));
}

// A failure once a connection was made says what happened; only one before it is plain
// "offline" (ApiOfflineError only).
TEST_F(ClientTest, FailuresAfterTheServiceAnsweredSayWhatHappened) {
  const std::string here = "http://127.0.0.1:" + std::to_string(fake.port());
  const struct {
    Json fault;
    std::string message;  // empty: not answered
  } cases[] = {
      {{{"action", "drop"}}, "The web service closed the connection without a reply."},
      {{{"action", "cut"}}, "The web service's reply broke off before it was complete"},
      {{{"action", "cutchunk"}}, "The web service's reply broke off before it was complete"},
      {{{"action", "redirect"}, {"location", here + "/api/sync/pull"}, {"times", 100}},
       "The web service redirected the request too many times."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault.dump());
    fake.control("reset");
    fake.fault(c.fault);
    try {
      app::client::get("/api/sync/pull", app::client::Params{{"since", "2020-01-01"}});
      ADD_FAILURE() << "the reply was taken";
    } catch (const app::client::ApiTransferError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
      EXPECT_FALSE(c.message.empty()) << e.what();
    } catch (const ApiOfflineError& e) {
      EXPECT_TRUE(c.message.empty()) << e.what();
    }
  }
  // Nothing listens on a port the fake had and gave back.
  int closed_port = 0;
  {
    FakeWebService gone;
    closed_port = gone.port();
  }
  set_config("api_base_url", "http://127.0.0.1:" + std::to_string(closed_port));
  EXPECT_THROW(app::client::post("/api/sync/push", Json::object()), ApiOfflineError);
}

// Only the configured service is trusted. A redirect within it (same scheme, host and port) is
// followed with the token, a POST turned into a GET on 301-303 as libcurl does; a redirect
// anywhere else fails with the address it named, and nothing is sent there. A second fake on
// another port stands for another host.
TEST_F(ClientTest, RedirectsAreFollowedOnlyWithinTheService) {
  FakeWebService other;
  const std::string port = std::to_string(fake.port());
  const std::string elsewhere = "127.0.0.1:" + std::to_string(other.port());
  const auto refusal = [](const std::string& address) {
    return "The web service redirected the request to another address, which was not followed: " + address + ".";
  };
  const std::string pull = "/api/sync/pull?since=2020-01-01";
  struct Case {
    bool post;
    int status;
    std::string location;
    std::string followed_as;  // the method of the second request; empty: refused
    std::string message;      // the refusal
  };
  const std::vector<Case> cases = {
      {false, 302, pull, "GET", ""},
      {false, 301, "HTTP://127.0.0.1:" + port + pull, "GET", ""},
      {true, 302, pull, "GET", ""},
      {true, 303, "http://127.0.0.1:" + port + pull, "GET", ""},
      {true, 307, "/api/sync/push", "POST", ""},
      {true, 308, "http://127.0.0.1:" + port + "/api/sync/push", "POST", ""},
      {false, 302, "http://" + elsewhere + pull, "", refusal("http://" + elsewhere + "/api/sync/pull")},
      {true, 307, "//" + elsewhere + "/api/sync/push", "", refusal("http://" + elsewhere + "/api/sync/push")},
      {false, 302, "http://user:pw@" + elsewhere + "/p?token=t#f", "", refusal("http://" + elsewhere + "/p")},
      {false, 302, "https://127.0.0.1:" + port + pull, "", refusal("https://127.0.0.1:" + port + "/api/sync/pull")},
      {false, 302, "http://localhost:" + port + pull, "", refusal("http://localhost:" + port + "/api/sync/pull")},
      {false, 301, "ftp://127.0.0.1/x", "", refusal("ftp://127.0.0.1/x")},
      {false, 302, "http://[::1", "",
       "The web service redirected the request to an address that cannot be read; the redirect was not followed."},
  };
  set_config("api_token", "t");
  const Json sent{{"tarnlowCustomers", Json::array()}};
  for (const auto& c : cases) {
    SCOPED_TRACE((c.post ? "POST " : "GET ") + std::to_string(c.status) + " " + c.location);
    fake.control("reset");
    fake.control("config", {{"token", "t"}});  // a request without the token gets 401
    fake.fault({{"action", "redirect"}, {"status", c.status}, {"location", c.location}});
    try {
      const Json reply = c.post ? app::client::post("/api/sync/push", sent) : app::client::get("/api/sync/pull");
      EXPECT_FALSE(c.followed_as.empty()) << "followed";
      EXPECT_TRUE(reply.contains(c.followed_as == "GET" ? "serverTime" : "counts")) << reply.dump();
    } catch (const app::client::ApiTransferError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    const Json log = fake.requests();
    ASSERT_EQ(log.size(), c.followed_as.empty() ? 1u : 2u);
    if (c.followed_as.empty()) continue;
    EXPECT_EQ(log[1]["method"], c.followed_as);
    EXPECT_EQ(log[1]["body"], c.followed_as == "POST" ? log[0]["body"] : Json(""));
    EXPECT_EQ(header_values(log[1], "Authorization"), std::vector<std::string>{"Bearer t"});
  }
  EXPECT_TRUE(other.requests().empty());

  // Host names compare in any letter case.
  set_config("api_base_url", "http://LocalHost:" + port);
  fake.fault({{"action", "redirect"}, {"location", "http://localhost:" + port + pull}});
  try {
    EXPECT_TRUE(app::client::get("/api/sync/pull").contains("serverTime"));
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

// A redirect's body is not read: one that trickles on (1,000 bytes a second, well above the
// floor speed, for 15 s past a 5,000-byte cap) neither holds the request nor slips past the cap,
// whether the redirect is refused or followed.
TEST_F(ClientTest, ARedirectWhoseBodyTricklesOnDoesNotHoldTheRequest) {
  using std::chrono::seconds;
  app::client::ClientOptions options;
  options.max_reply_bytes = 5000;
  options.low_speed_time = seconds(3);
  const app::client::ScopedClientOptions scoped(options);
  FakeWebService other;
  const Json trickle{{"chunk", 1000}, {"delay", 1.0}, {"seconds", 15}};

  fake.fault({{"action", "redirect"}, {"location", other.base_url() + "/api/sync/pull"}, {"trickle", trickle}});
  auto start = std::chrono::steady_clock::now();
  try {
    app::client::get("/api/sync/pull");
    ADD_FAILURE() << "the redirect was followed";
  } catch (const app::client::ApiTransferError& e) {
    EXPECT_NE(std::string(e.what()).find(other.base_url() + "/api/sync/pull."), std::string::npos) << e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(8));
  EXPECT_TRUE(other.requests().empty());

  fake.fault({{"action", "redirect"}, {"location", "/api/sync/pull?since=2020-01-01"}, {"trickle", trickle}});
  start = std::chrono::steady_clock::now();
  try {
    EXPECT_TRUE(app::client::get("/api/sync/pull").contains("serverTime"));
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(8));
}

TEST(ClientTlsTest, SelfSignedCertificateIsRefused) {
  TempDataDir data;
  TempDir dir;
  FakeWebService fake(testing_support::make_self_signed_certificate(dir.path()));
  set_config("api_base_url", fake.base_url());
  set_config("api_token", "t");
  try {
    app::client::get("/api/sync/pull");
    ADD_FAILURE() << "a self-signed certificate was accepted";
  } catch (const app::client::ApiTransferError& e) {  // reached: not "offline"
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("The web service's certificate could not be verified (", 0), 0u) << text;
    EXPECT_NE(text.find("self-signed certificate"), std::string::npos) << text;  // curl's reason
  }
}

// Replies that are neither a success nor an error, with a normal pull or push answer as their
// body: none is taken, and the failure names the status. A Location that is empty, blank,
// folded onto the next line or sent in a trailer is no redirect to follow.
TEST_F(ClientTest, OnlyA2xxReplyIsASuccess) {
  const std::string pull = "/api/sync/pull?since=2020-01-01";
  struct Case {
    Json fault;
    std::string status;
  };
  const std::vector<Case> cases = {
      {{{"status", 302}}, "302"},
      {{{"status", 300}}, "300"},
      {{{"status", 301}}, "301"},
      {{{"status", 303}}, "303"},
      {{{"status", 307}}, "307"},
      {{{"status", 308}}, "308"},
      {{{"status", 302}, {"headers", {"Location:"}}}, "302"},
      {{{"status", 302}, {"headers", {"Location:      "}}}, "302"},
      {{{"status", 301}, {"headers", {"Location:", "  " + pull}}}, "301"},
      {{{"status", 302}, {"chunked", true}, {"trailers", {"Location: " + pull}}}, "302"},
      {{{"status", 600}}, "600"},
      {{{"status", 999}}, "999"},
      {{{"status", 150}, {"informational", true}}, "150"},
  };
  for (const bool is_post : {false, true}) {
    for (const auto& c : cases) {
      Json fault = c.fault;
      fault["action"] = "raw";
      SCOPED_TRACE((is_post ? "POST " : "GET ") + fault.dump());
      fake.control("reset");
      fake.fault(fault);
      try {
        const Json reply = is_post ? app::client::post("/api/sync/push", Json{{"tarnlowCustomers", Json::array()}})
                                   : app::client::get("/api/sync/pull", app::client::Params{{"since", "2020-01-01"}});
        ADD_FAILURE() << "taken as a success: " << reply.dump();
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("status " + c.status), std::string::npos) << e.what();
        EXPECT_TRUE(dynamic_cast<const app::client::ApiError*>(&e) != nullptr || c.status == "150") << e.what();
      }
      EXPECT_EQ(fake.requests().size(), 1u) << "a redirect was followed";
    }
  }
}

// The answer is awaited from the first request on, across every redirect: a chain of hops each
// well within the time-out (0.8 s of 2 s, 20 of them) ends about one time-out after it began.
TEST_F(ClientTest, ASlowRedirectChainEndsWithinOneTimeOut) {
  const app::client::ScopedRequestTimeout timeout(std::chrono::milliseconds(2000));
  fake.fault({{"action", "redirect"}, {"location", "/api/sync/pull?since=2020-01-01"}, {"delay", 0.8}, {"times", 20}});
  const auto start = std::chrono::steady_clock::now();
  try {
    app::client::get("/api/sync/pull");
    ADD_FAILURE() << "the chain was waited out";
  } catch (const app::client::ApiTransferError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("The web service did not answer within 2 seconds (the request was redirected ", 0), 0u)
        << text;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::milliseconds(5500));  // the chain itself lasts 16 s
}

// Header bytes count toward the size cap as body bytes do, across every redirect of a request:
// one reply of 6,000 header bytes, and four redirects of some 1,600 each, are over a cap of
// 5,000 bytes, though each exchange alone is not.
TEST_F(ClientTest, HeaderBytesOfEveryExchangeCountTowardTheSizeCap) {
  app::client::ClientOptions options;
  options.max_reply_bytes = 5000;
  const app::client::ScopedClientOptions scoped(options);
  const std::string pull = "/api/sync/pull?since=2020-01-01";
  const Json cases[] = {
      {{"action", "raw"}, {"status", 200}, {"headers", {"X-Pad: " + std::string(6000, 'p')}}},
      {{"action", "redirect"}, {"location", pull}, {"pad", 1500}, {"times", 4}},
  };
  for (const Json& fault : cases) {
    SCOPED_TRACE(fault.dump().substr(0, 60));
    fake.control("reset");
    fake.fault(fault);
    try {
      app::client::get("/api/sync/pull", app::client::Params{{"since", "2020-01-01"}});
      ADD_FAILURE() << "the reply was taken";
    } catch (const app::client::ApiLimitError& e) {
      EXPECT_EQ(std::string(e.what()), "The web service's reply is larger than 5000 bytes.");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // Without the padding the same chain is well within the cap.
  fake.control("reset");
  fake.fault({{"action", "redirect"}, {"location", pull}, {"times", 4}});
  EXPECT_TRUE(app::client::get("/api/sync/pull").contains("serverTime"));

  // A header line beyond what libcurl reads says so, not "out of memory".
  const app::client::ScopedClientOptions defaults{app::client::ClientOptions{}};
  fake.fault({{"action", "raw"}, {"status", 200}, {"headers", {"X-Pad: " + std::string(200000, 'p')}}});
  try {
    app::client::get("/api/sync/pull", app::client::Params{{"since", "2020-01-01"}});
    ADD_FAILURE() << "the reply was taken";
  } catch (const app::client::ApiLimitError& e) {
    EXPECT_EQ(std::string(e.what()),
              "A header line of the web service's reply is longer than 102400 bytes, the most the HTTP client reads.");
  }
}

// The floor speed holds over the whole request: redirects that each come after 1.5 s (under the
// 2 s window of the floor, and far under the time-out) move far fewer than 1,000 bytes a
// second, so the request ends by the floor within a window or two.
TEST_F(ClientTest, TheFloorSpeedHoldsAcrossRedirects) {
  app::client::ClientOptions options;
  options.idle_timeout = std::chrono::seconds(30);
  options.low_speed_bytes_per_second = 1000;
  options.low_speed_time = std::chrono::seconds(2);
  const app::client::ScopedClientOptions scoped(options);
  fake.fault({{"action", "redirect"}, {"location", "/api/sync/pull?since=2020-01-01"}, {"delay", 1.5}, {"times", 12}});
  const auto start = std::chrono::steady_clock::now();
  try {
    app::client::get("/api/sync/pull");
    ADD_FAILURE() << "the chain was waited out";
  } catch (const app::client::ApiLimitError& e) {
    EXPECT_EQ(std::string(e.what()), "The web service replied too slowly (under 1000 bytes a second for 2 seconds).");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));  // the chain lasts 18 s
}

}  // namespace
