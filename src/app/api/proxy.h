#pragma once
// Which proxy server, if any, a request to the web service goes through. The choice is made
// here, from the environment, rather than left to the HTTP client, so that a failure can be put
// on the proxy or on the service by what is known before the request starts.
//
// The rules are the usual ones of command-line HTTP tools:
// - "http" requests take `http_proxy` (lower case only: a CGI program's HTTP_PROXY may come
//   from a request header); "https" requests take `https_proxy`, else `HTTPS_PROXY`.
// - Without those, `all_proxy`, else `ALL_PROXY`.
// - An empty variable counts as unset.
// - `no_proxy`, else `NO_PROXY`, lists hosts reached directly: "*" alone means every host;
//   otherwise names and addresses separated by commas or blanks. A name matches the host and
//   its subdomains (a leading "." is ignored); an IP address matches itself, or with "/bits"
//   every address of that network. Letter case does not matter, nor a trailing "." of the host.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app::proxy {

// The value of an environment variable, nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

struct Proxy {
  std::string address;   // the variable's value as set: it may hold a user name and password
  std::string variable;  // the variable it came from ("https_proxy"), for messages
  // A SOCKS proxy (socks4://, socks4a://, socks5://, socks5h://) opens no HTTP tunnel: it has
  // no status of its own to answer with.
  bool socks = false;
};

// The proxy for a request to `host` (without brackets for an IPv6 address) over `scheme`
// ("http" or "https", lower case), or nullopt for a direct connection.
std::optional<Proxy> proxy_for(std::string_view scheme, std::string_view host, const EnvLookup& env = process_env);

// True when `host` is to be reached directly under the no_proxy list `list`.
bool bypasses_proxy(std::string_view list, std::string_view host);

}  // namespace app::proxy
