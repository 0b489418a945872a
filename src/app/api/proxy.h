#pragma once
// Which proxy server, if any, a request to the web service goes through. The choice is made
// here, from the environment, rather than left to the HTTP client, so that a failure can be put
// on the proxy or on the service by what is known before the request starts.
//
// The environment is read as libcurl 7.88 reads it:
// - "http" requests take `http_proxy` (lower case only: a CGI program's HTTP_PROXY may come
//   from a request header); "https" requests take `https_proxy`, else `HTTPS_PROXY`.
// - Without those, `all_proxy`, else `ALL_PROXY`.
// - An empty variable counts as unset.
// - `no_proxy`, else `NO_PROXY`, lists hosts reached directly. The whole value "*" means every
//   host (" * " does not). Otherwise entries are separated by commas, blanks and tabs (a line
//   feed is part of an entry). For a host that is an IPv4 address, an entry is an address,
//   optionally with "/bits": bits from 1 to 31 give a network, 0, 32 or no bits the address
//   alone, more than 32 nothing; the bits are read as C's atoi reads them ("8x" is 8). Any other
//   host (an IPv6 address included, which libcurl compares as text) matches an entry that is
//   the host or a domain of it, in any letter case, after one trailing dot is dropped from the
//   host and one trailing and then one leading dot from the entry. libcurl compares an
//   international name in its "xn--" form: hosts given here are ASCII (the address check
//   refuses any other), so an entry written in another script matches nothing, as with libcurl.
// - The proxy's kind comes from its scheme as libcurl reads it ("http" when there is none, as
//   libcurl guesses it): http and https are HTTP proxies; socks, socks4, socks4a, socks5 and
//   socks5h are SOCKS ("socks" is SOCKS4); libcurl refuses any other.
// - The proxy's host follows the web service's host rule (api::host_problem), so that a host
//   libcurl cannot connect to fails as the proxy's, before anything is sent.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app::proxy {

// The value of an environment variable, nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

enum class Kind {
  Http,         // http:// or https://: a tunnel opened with CONNECT, which the proxy answers
  Socks,        // a SOCKS proxy: it has no status of its own to answer with
  Unsupported,  // a scheme libcurl refuses for a proxy (ftp://, dict:// ...)
  Unreadable,   // libcurl cannot read it as an address
  BadHost,      // its host breaks the web service's host rule (api::host_problem)
};

struct Proxy {
  std::string address;   // the variable's value as set: it may hold a user name and password
  std::string variable;  // the variable it came from ("https_proxy"), for messages
  Kind kind = Kind::Http;
};

// The kind of the proxy at `address`, as libcurl tells it; BadHost when libcurl reads it but its
// host is one it would map through IDN or refuse at the connect.
Kind kind_of(const std::string& address);

// The proxy for a request to `host` (as libcurl holds it: an IPv6 address without brackets) over
// `scheme` ("http" or "https", lower case), or nullopt for a direct connection.
std::optional<Proxy> proxy_for(std::string_view scheme, std::string_view host, const EnvLookup& env = process_env);

// True when `host` is to be reached directly under the no_proxy list `list`.
bool bypasses_proxy(std::string_view list, std::string_view host);

}  // namespace app::proxy
