// Requests through a proxy named by the environment: which proxy is chosen, and that a failure
// at the proxy is put on the proxy, "Offline" only when the proxy itself could not be reached.

#include "app/api/proxy.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <map>
#include <memory>
#include <optional>
#include <string>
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
using app::client::ApiProxyError;
using app::client::ApiTransferError;
using testing_support::LoopbackPeer;
using Act = testing_support::LoopbackPeer::Act;

TEST(ProxyChoiceTest, VariablesAndBypassListAsCommandLineToolsRead) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Env env;
    const char* scheme;
    const char* host;
    std::optional<std::string> variable;  // the variable chosen, nullopt for none
  } cases[] = {
      {"nothing set", {}, "https", "api.example.org", std::nullopt},
      {"https_proxy", {{"https_proxy", "p:1"}, {"HTTPS_PROXY", "q:1"}}, "https", "api.example.org", "https_proxy"},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "q:1"}}, "https", "api.example.org", "HTTPS_PROXY"},
      {"empty counts as unset", {{"https_proxy", ""}, {"ALL_PROXY", "a:1"}}, "https", "h.example", "ALL_PROXY"},
      {"http_proxy for http", {{"http_proxy", "p:1"}, {"https_proxy", "q:1"}}, "http", "h.example", "http_proxy"},
      {"never HTTP_PROXY", {{"HTTP_PROXY", "p:1"}}, "http", "h.example", std::nullopt},
      {"all_proxy before ALL_PROXY", {{"all_proxy", "a:1"}, {"ALL_PROXY", "b:1"}}, "http", "h.example", "all_proxy"},
      {"no_proxy *", {{"https_proxy", "p:1"}, {"no_proxy", "*"}}, "https", "h.example", std::nullopt},
      {"no_proxy ' * ' is no star", {{"https_proxy", "p:1"}, {"no_proxy", " * "}}, "https", "h.example",
       "https_proxy"},
      {"no_proxy domain", {{"https_proxy", "p:1"}, {"no_proxy", "x.org, .Example.ORG"}}, "https", "api.example.org.",
       std::nullopt},
      {"no_proxy is no suffix", {{"https_proxy", "p:1"}, {"no_proxy", "example.org"}}, "https", "badexample.org",
       "https_proxy"},
      {"NO_PROXY", {{"https_proxy", "p:1"}, {"NO_PROXY", "h.example"}}, "https", "h.example", std::nullopt},
      {"no_proxy before NO_PROXY", {{"https_proxy", "p:1"}, {"no_proxy", "x.org"}, {"NO_PROXY", "h.example"}},
       "https", "h.example", "https_proxy"},
      {"no_proxy address", {{"http_proxy", "p:1"}, {"no_proxy", "10.0.0.1 127.0.0.1"}}, "http", "127.0.0.1",
       std::nullopt},
      {"no_proxy network", {{"http_proxy", "p:1"}, {"no_proxy", "127.0.0.0/8"}}, "http", "127.4.5.6", std::nullopt},
      {"outside the network", {{"http_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}}, "http", "127.0.0.1", "http_proxy"},
      // libcurl 7.88 compares an IPv6 address as text.
      {"IPv6 no network", {{"http_proxy", "p:1"}, {"no_proxy", "fd00::/8"}}, "http", "fd12::1", "http_proxy"},
      {"IPv6 address", {{"http_proxy", "p:1"}, {"no_proxy", "FD12::1"}}, "http", "fd12::1", std::nullopt},
      {"an address is no name", {{"http_proxy", "p:1"}, {"no_proxy", "0.0.1"}}, "http", "127.0.0.1", "http_proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lookup = [&c](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    const auto chosen = app::proxy::proxy_for(c.scheme, c.host, lookup);
    EXPECT_EQ(chosen ? std::optional<std::string>(chosen->variable) : std::nullopt, c.variable);
    if (chosen) EXPECT_EQ(chosen->address, c.env.at(chosen->variable));
  }
  using app::proxy::Kind;
  for (const auto& [address, kind] : {std::pair{"p:1", Kind::Http}, std::pair{"HTTPS://p:1", Kind::Http},
                                      std::pair{"socks://p:1", Kind::Socks}, std::pair{"socks4a://p:1", Kind::Socks},
                                      std::pair{"SOCKS5h://p:1", Kind::Socks}, std::pair{"ftp://p:1", Kind::Unsupported},
                                      std::pair{"ftp.example:1", Kind::Unsupported}, std::pair{"[::1", Kind::Unreadable},
                                      // The web service's host rule: libcurl would map these
                                      // through IDN, or refuse them under a C locale.
                                      std::pair{"http://proxy\u2028.example:3128", Kind::BadHost},
                                      std::pair{"socks5://proxy\u0085host:1080", Kind::BadHost},
                                      std::pair{"pr\u00F6xy.example:3128", Kind::BadHost},
                                      std::pair{"http://[fe80::1%25\u200B]:3128", Kind::BadHost},
                                      std::pair{"http://[fe80::1%25eth0]:3128", Kind::Http},
                                      std::pair{"socks5h://a_b-c.example:1080", Kind::Socks}}) {
    EXPECT_EQ(app::proxy::kind_of(address), kind) << address;
  }
}

enum class Kind { Proxy, Offline, Transfer, Error, None };

std::pair<Kind, std::string> pull_outcome() {
  try {
    app::client::get("/api/sync/pull", app::client::Params{{"since", "2020-01-01"}});
    return {Kind::None, ""};
  } catch (const ApiProxyError& e) {
    return {Kind::Proxy, e.what()};
  } catch (const ApiTransferError& e) {
    return {Kind::Transfer, e.what()};
  } catch (const ApiOfflineError& e) {
    return {Kind::Offline, e.what()};
  } catch (const ApiError& e) {
    return {Kind::Error, e.message};
  }
}

class ProxyTest : public ::testing::Test {
 protected:
  // Every proxy variable unset, whatever the machine has; each test sets its own.
  ProxyTest() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "HTTP_PROXY"}) {
      cleared.push_back(std::make_unique<testing_support::ScopedEnv>(name, std::nullopt));
    }
  }

  std::vector<std::unique_ptr<testing_support::ScopedEnv>> cleared;
  testing_support::TempDataDir data;
};

// The test peer's delay ends when the test is done with the peer: a test waits for its own
// time-outs only, not for the peer's (here a minute).
TEST(LoopbackPeerTest, ItsDelayEndsWhenItIsDestroyed) {
  const auto start = std::chrono::steady_clock::now();
  {
    const LoopbackPeer held(Act::Answer, "", 0, std::chrono::minutes(1));
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(held.port()));
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::send(client, "x", 1, MSG_NOSIGNAL), 1);
    for (int i = 0; i < 500 && held.connections() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(held.connections(), 1);
    ::close(client);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

int closed_port() {
  const LoopbackPeer gone(Act::ResetAtOnce);
  return gone.port();
}

// A proxy that cannot be reached is "Offline", but says it is the proxy and which setting to
// check; a proxy that was reached and failed says that, and never blames the web service.
TEST_F(ProxyTest, AFailureAtTheProxyIsPutOnTheProxy) {
  const std::string unreachable = "Offline \u2014 the proxy server could not be reached; check the ";
  const std::string closed = "The proxy server closed the connection before it connected to the web service.";
  const LoopbackPeer resets(Act::ResetAtOnce);
  const LoopbackPeer resets_after_connect(Act::ResetAfterFirstBytes);
  const LoopbackPeer hangs_up(Act::Answer, "");
  const LoopbackPeer bad_gateway(Act::Answer, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
  const LoopbackPeer forbidden(Act::Answer, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  const LoopbackPeer wants_login(Act::Answer, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
  const std::string closed_proxy = "http://user:SECRETPW@127.0.0.1:" + std::to_string(closed_port());
  const auto bad_host = [](const std::string& variable) {
    return "The proxy setting " + variable +
           " has a host name with a character other than ASCII letters, digits, hyphens, underscores and dots; "
           "write an international name in its ASCII form (xn--\u2026); check it.";
  };
  const struct {
    const char* scheme;
    const char* variable;
    std::string proxy;
    std::string text;
  } cases[] = {
      {"http", "http_proxy", closed_proxy, unreachable + "http_proxy setting."},
      {"https", "https_proxy", closed_proxy, unreachable + "https_proxy setting."},
      {"https", "ALL_PROXY", "no-such-proxy.invalid:3128",
       "Offline \u2014 the proxy server's name could not be found; check the ALL_PROXY setting."},
      {"http", "http_proxy", "[::1", "The proxy setting http_proxy cannot be read as an address; check it."},
      {"http", "http_proxy", resets.url(), closed},
      {"https", "https_proxy", resets_after_connect.url(), closed},
      {"http", "http_proxy", hangs_up.url(), closed},
      {"https", "https_proxy", bad_gateway.url(),
       "The proxy server did not connect to the web service: it answered with status 502."},
      {"http", "http_proxy", forbidden.url(),
       "The proxy server did not connect to the web service: it answered with status 403."},
      {"https", "https_proxy", wants_login.url(),
       "The proxy server asks for a user name and password (status 407); check the https_proxy setting."},
      {"https", "https_proxy", "ftp://127.0.0.1:" + std::to_string(closed_port()),
       "The proxy setting https_proxy names a kind of proxy that is not supported (use http://, https://, "
       "socks4:// or socks5://); check it."},
      {"http", "ALL_PROXY", "dict.example.test:3128",  // libcurl guesses dict:// from the name
       "The proxy setting ALL_PROXY names a kind of proxy that is not supported (use http://, https://, "
       "socks4:// or socks5://); check it."},
      // A host libcurl cannot connect to is the proxy's, not the web service address's.
      {"http", "http_proxy", "http://proxy\u2028.example:3128", bad_host("http_proxy")},
      {"http", "all_proxy", "socks5://proxy\u0085host:1080", bad_host("all_proxy")},
      {"https", "HTTPS_PROXY", "http://user:SECRETPW@pr\u00F6xy.example:3128", bad_host("HTTPS_PROXY")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.proxy);
    const testing_support::ScopedEnv proxy(c.variable, c.proxy);
    app::database::set_config("api_base_url", std::string(c.scheme) + "://127.0.0.1:1");
    const auto [kind, text] = pull_outcome();
    EXPECT_EQ(kind, Kind::Proxy);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(app::sync::sync_now().error, std::optional<std::string>(c.text));
  }
}

// A proxy that resets the connection the moment it takes it is the proxy's failure every time,
// never "Offline" and never the web service's.
TEST_F(ProxyTest, AProxyThatResetsAtOnceIsNeverOfflineNorTheService) {
  const LoopbackPeer resets(Act::ResetAtOnce);
  for (const char* scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    const testing_support::ScopedEnv proxy(std::string(scheme) + "_proxy", resets.url());
    app::database::set_config("api_base_url", std::string(scheme) + "://127.0.0.1:1");
    for (int i = 0; i < 100; ++i) {
      const auto [kind, text] = pull_outcome();
      ASSERT_EQ(kind, Kind::Proxy) << "try " << i << ": " << text;
      ASSERT_EQ(text, "The proxy server closed the connection before it connected to the web service.") << i;
    }
  }
}

// Through a working proxy the request reaches the service, and once the tunnel is open a
// failure is the service's again; a host on no_proxy is reached directly.
TEST_F(ProxyTest, ThroughAnOpenTunnelTheServiceAnswers) {
  testing_support::FakeWebService fake;
  const LoopbackPeer tunnel(Act::RelayConnect, "", fake.port());
  const testing_support::ScopedEnv proxy("http_proxy", tunnel.url());
  app::database::set_config("api_base_url", fake.base_url());
  const auto [kind, text] = pull_outcome();
  EXPECT_EQ(kind, Kind::None) << text;
  EXPECT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(tunnel.connections(), 1);

  const testing_support::CannedReplyListener drops("");
  const LoopbackPeer drops_tunnel(Act::RelayConnect, "", drops.port());
  const testing_support::ScopedEnv through_dropper("http_proxy", drops_tunnel.url());
  EXPECT_EQ(pull_outcome(), std::pair(Kind::Transfer, std::string("The web service closed the connection without a reply.")));

  const testing_support::ScopedEnv bypass("no_proxy", "localhost,127.0.0.1");
  EXPECT_EQ(pull_outcome().first, Kind::None);
  EXPECT_EQ(fake.requests().size(), 2u);

  testing_support::TempDir dir;
  testing_support::FakeWebService tls(testing_support::make_self_signed_certificate(dir.path()));
  const LoopbackPeer tls_tunnel(Act::RelayConnect, "", tls.port());
  const testing_support::ScopedEnv unbypass("no_proxy", std::nullopt);
  const testing_support::ScopedEnv https_proxy("https_proxy", tls_tunnel.url());
  app::database::set_config("api_base_url", tls.base_url());
  const auto [tls_kind, tls_text] = pull_outcome();
  EXPECT_EQ(tls_kind, Kind::Transfer);
  EXPECT_EQ(tls_text.rfind("The web service's certificate could not be verified (", 0), 0u) << tls_text;
  EXPECT_EQ(tls_tunnel.connections(), 1);
}

// libcurl's own choice under the process environment for a plain GET of `host`: true when it
// went through http_proxy. The proxy answers every request with 200; nothing listens on the
// service's port, so a direct request fails.
bool libcurl_goes_through_proxy(const std::string& host, int service_port) {
  const std::string port = std::to_string(service_port);
  const bool ipv6 = host.find(':') != std::string::npos;
  const std::string url = "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + port + "/";
  CURL* const handle = curl_easy_init();
  curl_slist* const resolve = ipv6 ? nullptr : curl_slist_append(nullptr, (host + ":" + port + ":127.0.0.1").c_str());
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t count, void*) {
    return size * count;
  });
  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(handle);
  curl_slist_free_all(resolve);
  return code == CURLE_OK && status == 200;
}

// The client's choice of proxy is libcurl's own: for each no_proxy (or NO_PROXY) value and host,
// libcurl itself, reading the environment, is asked where it goes.
TEST_F(ProxyTest, TheChoiceIsTheOneLibcurlMakesFromTheEnvironment) {
  const LoopbackPeer proxy(Act::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const int service_port = closed_port();
  const testing_support::ScopedEnv http_proxy("http_proxy", proxy.url());
  const char* const hosts[] = {"svc.example.test", "svc.example.test.", "svc.example.test..", "SVC.Example.Test",
                               "127.0.0.1",        "127.4.5.6",         "::1",                "xn--bcher-kva.example"};
  // An address entry of 127 bytes is read; one of 128 does not fit libcurl's buffer and matches
  // nothing, although its "/bits" read the same.
  const std::string entry_127 = "127.0.0.0/" + std::string(116, '0') + "8";
  const std::string entry_128 = "127.0.0.0/" + std::string(117, '0') + "8";
  const std::string lists[] = {
      "*", " * ", "*,", "example.test", ".example.test", "example.test.", ".example.test.", "svc.example.test.",
      "xample.test", "test", ".", "EXAMPLE.test", "other.test\nexample.test", "other.test\texample.test",
      "other.test example.test", "other.test,,example.test", "svc.example.test\n", "127.0.0.1", "127.0.0.1/0",
      "127.0.0.1/32", "127.0.0.0/8", "127.0.0.0/8x", "127.0.0.0/33", "127.0.0.0/-8", "127.0.0.0/ 8",
      "10.0.0.0/8", "127.0.0.1.", "::1", "[::1]", "::1/128", "b\u00FCcher.example", "xn--bcher-kva.example",
      entry_127, entry_128, entry_128 + ",example.test", "svc.example.test.."};
  int through = 0;
  int asked = 0;
  for (const char* variable : {"no_proxy", "NO_PROXY"}) {
    for (const std::string& list : lists) {
      const testing_support::ScopedEnv no_proxy(variable, list);
      for (const char* host : hosts) {
        SCOPED_TRACE(std::string(variable) + "='" + list + "' host " + host);
        const bool libcurl = libcurl_goes_through_proxy(host, service_port);
        EXPECT_EQ(app::proxy::proxy_for("http", host).has_value(), libcurl);
        through += libcurl ? 1 : 0;
        ++asked;
      }
      if (std::string(variable) == "NO_PROXY") break;  // one NO_PROXY case is enough
    }
  }
  // An empty no_proxy counts as unset: NO_PROXY is read.
  const testing_support::ScopedEnv empty("no_proxy", std::string());
  const testing_support::ScopedEnv upper("NO_PROXY", std::string("example.test"));
  EXPECT_EQ(app::proxy::proxy_for("http", "svc.example.test").has_value(),
            libcurl_goes_through_proxy("svc.example.test", service_port));
  // Both ways were taken: the table tells something.
  EXPECT_GT(through, 10);
  EXPECT_LT(through, asked - 10);
}

// The client decides on the proxy once; libcurl must not read no_proxy itself and go around the
// proxy chosen, here for a redirect after no_proxy changed.
TEST_F(ProxyTest, LibcurlNeverGoesAroundTheChosenProxy) {
  const testing_support::CannedReplyListener redirects(std::vector<testing_support::CannedAnswer>{
      {"HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n", std::chrono::milliseconds(500)},
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"}});
  const LoopbackPeer tunnel(Act::RelayConnect, "", redirects.port());
  const testing_support::ScopedEnv proxy("http_proxy", tunnel.url());
  const testing_support::ScopedEnv no_proxy("no_proxy", std::nullopt);
  app::database::set_config("api_base_url", redirects.url());
  // While the first answer is held back, the environment now says to go direct; the request
  // has made its choice already.
  std::thread change([&redirects] {
    for (int i = 0; i < 400 && redirects.connections() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::setenv("no_proxy", "127.0.0.1", 1);
  });
  const auto outcome = pull_outcome();
  change.join();
  EXPECT_EQ(outcome.first, Kind::None) << outcome.second;
  EXPECT_EQ(redirects.connections(), 2u);
  EXPECT_EQ(tunnel.connections(), 2);
}

// When the client's own timer ends an exchange still at the proxy (it accepted and never
// answered), the failure is the proxy's and says the time, for an HTTP and a SOCKS proxy and a
// plain and a secure address.
TEST_F(ProxyTest, ATimeOutAtTheProxyIsTheProxys) {
  const app::client::ScopedRequestTimeout timeout(std::chrono::milliseconds(1000));
  const std::string text = "The proxy server did not connect to the web service within 1 second.";
  const struct {
    const char* scheme;
    const char* proxy_scheme;
  } cases[] = {{"http", "http"}, {"https", "http"}, {"http", "socks4"}, {"http", "socks5"}, {"https", "socks5h"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.proxy_scheme) + " proxy, " + c.scheme);
    const LoopbackPeer silent(Act::Answer, "", 0, std::chrono::minutes(1));
    const testing_support::ScopedEnv proxy(std::string(c.scheme) + "_proxy", silent.url(c.proxy_scheme));
    app::database::set_config("api_base_url", std::string(c.scheme) + "://127.0.0.1:1");
    EXPECT_EQ(pull_outcome(), std::pair(Kind::Proxy, text));
  }
}

// A SOCKS proxy has no status of its own: once it connected, the web service's failures are the
// service's ("socks://" is SOCKS4 too).
TEST_F(ProxyTest, ThroughASocksProxyTheServiceAnswers) {
  testing_support::FakeWebService fake;
  testing_support::TempDir dir;
  testing_support::FakeWebService tls(testing_support::make_self_signed_certificate(dir.path()));
  const LoopbackPeer to_fake(Act::RelaySocks4, "", fake.port());
  const LoopbackPeer to_tls(Act::RelaySocks4, "", tls.port());
  for (const char* scheme : {"socks", "socks4"}) {
    SCOPED_TRACE(scheme);
    const testing_support::ScopedEnv http_proxy("http_proxy", to_fake.url(scheme));
    app::database::set_config("api_base_url", fake.base_url());
    EXPECT_EQ(pull_outcome().first, Kind::None);

    const testing_support::ScopedEnv https_proxy("https_proxy", to_tls.url(scheme));
    app::database::set_config("api_base_url", tls.base_url());
    const auto [kind, text] = pull_outcome();
    EXPECT_EQ(kind, Kind::Transfer);
    EXPECT_EQ(text.rfind("The web service's certificate could not be verified (", 0), 0u) << text;
  }
  EXPECT_EQ(fake.requests().size(), 2u);
}

// Once a SOCKS proxy connected to the service, a secure connection that the service never
// completes is the service's, whatever code libcurl ends it with; before that, any failure is
// the proxy's (above).
TEST_F(ProxyTest, ASecureConnectionThatStallsBehindASocksProxyIsTheServices) {
  const app::client::ScopedRequestTimeout timeout(std::chrono::milliseconds(1000));
  // Takes the hello of the secure connection and never answers it.
  const LoopbackPeer silent_service(Act::Answer, "", 0, std::chrono::minutes(1));
  const LoopbackPeer socks(Act::RelaySocks4, "", silent_service.port());
  for (const char* scheme : {"socks4", "socks4a"}) {
    SCOPED_TRACE(scheme);
    const testing_support::ScopedEnv proxy("https_proxy", socks.url(scheme));
    app::database::set_config("api_base_url", "https://127.0.0.1:" + std::to_string(silent_service.port()));
    EXPECT_EQ(pull_outcome(),
              std::pair(Kind::Transfer,
                        std::string("The secure connection to the web service did not complete within 1 second.")));
  }
}

// A redirect's second hop that waits at the proxy (it never answers CONNECT) is ended by the
// deadline for the answer there: the failure is the proxy's, with the time and the redirect.
TEST_F(ProxyTest, TheDeadlineEndingALaterHopAtTheProxyIsTheProxys) {
  const app::client::ScopedRequestTimeout timeout(std::chrono::milliseconds(1000));
  const testing_support::CannedReplyListener service(
      "HTTP/1.1 307 Temporary Redirect\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
  const LoopbackPeer tunnel(Act::RelayConnect, "", service.port(), std::chrono::milliseconds(0), 1);
  const testing_support::ScopedEnv proxy("http_proxy", tunnel.url());
  app::database::set_config("api_base_url", service.url());
  EXPECT_EQ(pull_outcome(),
            std::pair(Kind::Proxy, std::string("The proxy server did not connect to the web service within 1 second "
                                               "(the request was redirected 1 time).")));
  EXPECT_EQ(service.connections(), 1u);
  EXPECT_EQ(tunnel.connections(), 2);
}

// A later hop held at the proxy past the floor speed's window (well before the deadline for the
// answer) is the proxy's too, and says the floor that ended it.
TEST_F(ProxyTest, TheFloorSpeedEndingALaterHopAtTheProxyIsTheProxys) {
  app::client::ClientOptions options;
  options.idle_timeout = std::chrono::minutes(1);
  options.low_speed_bytes_per_second = 100000;
  options.low_speed_time = std::chrono::seconds(1);
  const app::client::ScopedClientOptions scoped(options);
  const testing_support::CannedReplyListener service(
      "HTTP/1.1 307 Temporary Redirect\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
  const LoopbackPeer tunnel(Act::RelayConnect, "", service.port(), std::chrono::milliseconds(0), 1);
  const testing_support::ScopedEnv proxy("http_proxy", tunnel.url());
  app::database::set_config("api_base_url", service.url());
  EXPECT_EQ(pull_outcome(),
            std::pair(Kind::Proxy, std::string("The proxy server was too slow to connect to the web service: under "
                                               "100000 bytes a second for 1 second (the request was redirected 1 "
                                               "time).")));
  EXPECT_EQ(tunnel.connections(), 2);
}

}  // namespace
