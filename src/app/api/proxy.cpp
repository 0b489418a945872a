/*
 * Picks the proxy for a request from environment variables and classifies its address. proxy_for
 * tries the bypass list first, then the scheme's own variables, then the general ones, and passes
 * the first non-empty value to kind_of. An unusable address is still returned, marked by its kind,
 * so the caller can tell it from a direct connection. Nothing is kept between calls.
 */
#include "app/api/proxy.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <new>

#include "app/api/address_check.h"
#include "app/api/curl_url.h"
#include "app/utils/text.h"

namespace app::proxy {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

// The "/bits" of an entry as C's atoi reads them: leading blanks and a sign taken, digits up
// to the first other character, an overflow clamped and then cut to an int.
unsigned int prefix_bits(const std::string& digits) {
  // The unsigned result makes a negative count huge: "-1" becomes 4294967295, which ipv4_matches
  // refuses as above 32.
  return static_cast<unsigned int>(static_cast<int>(std::strtol(digits.c_str(), nullptr, 10)));
}

// The IPv4 address `host` lies in `entry`: an address, or an address and "/bits".
bool ipv4_matches(const in_addr& host, std::string_view entry) {
  if (entry.size() >= 128) return false;  // libcurl's buffer for an entry
  std::string network(entry);
  unsigned int bits = 0;
  if (const std::size_t slash = network.find('/'); slash != std::string::npos) {
    bits = prefix_bits(network.substr(slash + 1));
    network.resize(slash);
  }
  in_addr check{};
  if (bits > 32 || ::inet_pton(AF_INET, network.c_str(), &check) != 1) return false;
  if (bits == 0 || bits == 32) return host.s_addr == check.s_addr;
  const std::uint32_t mask = 0xFFFFFFFFu << (32 - bits);
  return ((ntohl(host.s_addr) ^ ntohl(check.s_addr)) & mask) == 0;
}

// `name` (its one trailing dot already dropped) is `entry` or one of its subdomains.
bool name_matches(std::string_view name, std::string_view entry) {
  if (entry.ends_with('.')) entry.remove_suffix(1);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.size() == name.size()) return equal_ignoring_case(entry, name);
  if (entry.size() > name.size()) return false;
  return name[name.size() - entry.size() - 1] == '.' && equal_ignoring_case(entry, name.substr(name.size() - entry.size()));
}

std::optional<std::string> first_set(const EnvLookup& env, std::initializer_list<const char*> names,
                                     std::string& variable) {
  for (const char* name : names) {
    auto value = env(name);
    if (value && !value->empty()) {
      // Written only on success, so a failed search leaves it untouched for the next one.
      variable = name;
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Kind kind_of(const std::string& address) {
  const api::CurlUrl parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  // Accepting unknown schemes here lets them end as Unsupported instead of Unreadable.
  if (curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return Kind::Unreadable;
  }
  if (api::host_problem(parsed.get())) return Kind::BadHost;
  const std::string scheme = text::to_lower_ascii(api::url_part_of(parsed.get(), CURLUPART_SCHEME).value_or(""));
  if (scheme == "http" || scheme == "https") return Kind::Http;
  for (const char* socks : {"socks", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == socks) return Kind::Socks;
  }
  return Kind::Unsupported;
}

bool bypasses_proxy(std::string_view list, std::string_view host) {
  if (host.empty() || list.empty()) return false;
  if (list == "*") return true;
  in_addr ipv4{};
  const bool is_ipv4 = ::inet_pton(AF_INET, std::string(host).c_str(), &ipv4) == 1;
  // "10.0.0.1." fails inet_pton, so it is compared as a name, without its dot.
  if (!is_ipv4 && host.ends_with('.')) host.remove_suffix(1);
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = start;
    while (end < list.size() && list[end] != ',' && !is_blank(list[end])) ++end;
    const std::string_view entry = list.substr(start, end - start);
    // Steps over the separator; after the last entry this is size + 1, which ends the loop.
    start = end + 1;
    // Neighbouring separators, as in "a, b", give an empty entry.
    if (entry.empty()) continue;
    if (is_ipv4 ? ipv4_matches(ipv4, entry) : name_matches(host, entry)) return true;
  }
  return false;
}

std::optional<Proxy> proxy_for(std::string_view scheme, std::string_view host, const EnvLookup& env) {
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const auto list = env(name);
    if (!list || list->empty()) continue;
    if (bypasses_proxy(*list, host)) return std::nullopt;
    // The first non-empty list decides alone: NO_PROXY is not read even when no_proxy had no
    // match.
    break;
  }
  Proxy proxy;
  std::optional<std::string> address =
      scheme == "https" ? first_set(env, {"https_proxy", "HTTPS_PROXY"}, proxy.variable)
                        : first_set(env, {"http_proxy"}, proxy.variable);
  if (!address) address = first_set(env, {"all_proxy", "ALL_PROXY"}, proxy.variable);
  if (!address) return std::nullopt;
  proxy.address = std::move(*address);
  proxy.kind = kind_of(proxy.address);
  return proxy;
}

}  // namespace app::proxy
