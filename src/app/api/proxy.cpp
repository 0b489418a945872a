#include "app/api/proxy.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "app/utils/text.h"

namespace app::proxy {

namespace {

// An IPv4 or IPv6 address as 16 bytes (IPv4 in the first 4), with its width in bits.
struct IpAddress {
  std::array<unsigned char, 16> bytes{};
  int bits = 0;
};

std::optional<IpAddress> parse_ip(std::string_view text) {
  const std::string owned(text);
  IpAddress address;
  if (::inet_pton(AF_INET, owned.c_str(), address.bytes.data()) == 1) {
    address.bits = 32;
    return address;
  }
  if (::inet_pton(AF_INET6, owned.c_str(), address.bytes.data()) == 1) {
    address.bits = 128;
    return address;
  }
  return std::nullopt;
}

// `host` lies in `entry`: an address, or an address and "/bits".
bool ip_matches(const IpAddress& host, std::string_view entry) {
  int prefix = host.bits;
  const std::size_t slash = entry.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view digits = entry.substr(slash + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (error != std::errc() || end != digits.data() + digits.size() || prefix < 0 || prefix > host.bits) return false;
    entry = entry.substr(0, slash);
  }
  const auto network = parse_ip(entry);
  if (!network || network->bits != host.bits) return false;
  for (int bit = 0; bit < prefix; ++bit) {
    const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
    if ((host.bytes[bit / 8] & mask) != (network->bytes[bit / 8] & mask)) return false;
  }
  return true;
}

// `host` is `entry` or one of its subdomains.
bool name_matches(std::string_view host, std::string_view entry) {
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty() || entry.size() > host.size()) return false;
  if (text::to_lower_ascii(host.substr(host.size() - entry.size())) != text::to_lower_ascii(entry)) return false;
  return entry.size() == host.size() || host[host.size() - entry.size() - 1] == '.';
}

std::optional<std::string> first_set(const EnvLookup& env, std::initializer_list<const char*> names,
                                     std::string& variable) {
  for (const char* name : names) {
    auto value = env(name);
    if (value && !value->empty()) {
      variable = name;
      return value;
    }
  }
  return std::nullopt;
}

bool is_socks(std::string_view address) {
  const std::string head = text::to_lower_ascii(address.substr(0, 8));
  return head.starts_with("socks4:") || head.starts_with("socks4a:") || head.starts_with("socks5:") ||
         head.starts_with("socks5h:");
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool bypasses_proxy(std::string_view list, std::string_view host) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string_view trimmed = list;
  while (!trimmed.empty() && blank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && blank(trimmed.back())) trimmed.remove_suffix(1);
  if (trimmed == "*") return true;
  while (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return false;
  const auto ip = parse_ip(host);
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = start;
    while (end < list.size() && list[end] != ',' && !blank(list[end])) ++end;
    const std::string_view entry = list.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (ip ? ip_matches(*ip, entry) : name_matches(host, entry)) return true;
  }
  return false;
}

std::optional<Proxy> proxy_for(std::string_view scheme, std::string_view host, const EnvLookup& env) {
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const auto list = env(name);
    if (!list || list->empty()) continue;
    if (bypasses_proxy(*list, host)) return std::nullopt;
    break;
  }
  Proxy proxy;
  std::optional<std::string> address =
      scheme == "https" ? first_set(env, {"https_proxy", "HTTPS_PROXY"}, proxy.variable)
                        : first_set(env, {"http_proxy"}, proxy.variable);
  if (!address) address = first_set(env, {"all_proxy", "ALL_PROXY"}, proxy.variable);
  if (!address) return std::nullopt;
  proxy.address = std::move(*address);
  proxy.socks = is_socks(proxy.address);
  return proxy;
}

}  // namespace app::proxy
