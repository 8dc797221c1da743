#include "pos/images/image_url.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include "util/crypto.hpp"
#include "util/ids.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";
constexpr std::size_t kUidHashBytes = 10;
constexpr std::size_t kMaxExtensionLength = 5;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct Ipv4Range {
  std::uint32_t base;
  int prefix;
};

constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr std::array<Ipv4Range, 12> kRefusedRanges = {{
    {ip(0, 0, 0, 0), 8},        // "this network", 0.0.0.0 itself reaches the device
    {ip(10, 0, 0, 0), 8},       // private
    {ip(100, 64, 0, 0), 10},    // shared address space of carrier-grade NAT
    {ip(127, 0, 0, 0), 8},      // loopback
    {ip(169, 254, 0, 0), 16},   // link-local
    {ip(172, 16, 0, 0), 12},    // private
    {ip(192, 168, 0, 0), 16},   // private
    {ip(192, 0, 2, 0), 24},     // documentation
    {ip(198, 51, 100, 0), 24},  // documentation
    {ip(203, 0, 113, 0), 24},   // documentation
    {ip(224, 0, 0, 0), 4},      // multicast
    {ip(255, 255, 255, 255), 32},
}};

bool in_range(std::uint32_t addr, const Ipv4Range& r) {
  std::uint32_t mask = r.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - r.prefix);
  return (addr & mask) == (r.base & mask);
}

// The resolver reads "127.1", "0x7f.0.0.1" and "2130706433" as IPv4 addresses too (inet_aton's forms), so
// the ranges are checked on what it would connect to, not on the dotted spelling alone.
std::optional<std::uint32_t> ipv4_address(const std::string& host) {
  in_addr addr{};
  if (inet_aton(host.c_str(), &addr) == 0) return std::nullopt;
  return ntohl(addr.s_addr);
}

bool refused_name(std::string_view lower) {
  if (lower.ends_with('.')) lower.remove_suffix(1);
  return lower == "localhost" || lower.ends_with(".localhost") || lower.ends_with(".local") ||
         lower.ends_with(".internal");
}

// A host as DNS spells it. Anything else (a percent escape, a backslash, a non-ASCII letter that IDNA would
// fold into another name) is rewritten by the URL parser or the resolver after this check has looked.
bool plain_host(std::string_view host) {
  return std::ranges::all_of(host, [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  });
}

std::uint32_t ipv4_at(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

bool ipv6_allowed(const in6_addr& address) {
  const unsigned char* b = address.s6_addr;
  auto zeros = [&](int from, int to) { return std::all_of(b + from, b + to, [](unsigned char c) { return c == 0; }); };
  // IPv4 carried in IPv6: mapped (::ffff:a.b.c.d), compatible (::a.b.c.d, which covers :: and ::1) and the
  // well-known NAT64 prefix (64:ff9b::/96). Each reaches the IPv4 address it carries.
  if (zeros(0, 10) && b[10] == 0xff && b[11] == 0xff) return image_ipv4_allowed(ipv4_at(b + 12));
  if (zeros(0, 12)) return image_ipv4_allowed(ipv4_at(b + 12));
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zeros(4, 12))
    return image_ipv4_allowed(ipv4_at(b + 12));
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;                         // link-local fe80::/10
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;                         // site-local fec0::/10
  if ((b[0] & 0xfe) == 0xfc) return false;                                         // unique local fc00::/7
  if (b[0] == 0xff) return false;                                                  // multicast
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // documentation
  return true;
}

std::string_view cut_query_and_fragment(std::string_view url) {
  return url.substr(0, std::min(url.find('?'), url.find('#')));
}

}  // namespace

bool image_url_allowed(std::string_view url) {
  if (!url.starts_with(kHttpsPrefix)) return false;
  std::string_view rest = url.substr(kHttpsPrefix.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // Every bracketed host is an IPv6 literal; none of them is let through.
  if (authority.starts_with('[')) return false;
  std::string_view host = authority.substr(0, authority.find(':'));
  if (host.empty()) return false;
  std::string lower = ascii_lower(host);
  if (!plain_host(lower)) return false;
  if (auto addr = ipv4_address(lower)) return image_ipv4_allowed(*addr);
  return !refused_name(lower);
}

bool image_ipv4_allowed(std::uint32_t address) {
  return std::ranges::none_of(kRefusedRanges, [&](const Ipv4Range& r) { return in_range(address, r); });
}

bool image_address_allowed(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, address, sizeof v4);
    return image_ipv4_allowed(ntohl(v4.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, address, sizeof v6);
    return ipv6_allowed(v6.sin6_addr);
  }
  return false;
}

std::string image_file_extension(std::string_view url) {
  std::string_view path = cut_query_and_fragment(url);
  std::string_view segment = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  auto dot = segment.rfind('.');
  if (dot == std::string_view::npos) return "jpg";
  std::string_view ext = segment.substr(dot + 1);
  bool usable = !ext.empty() && ext.size() <= kMaxExtensionLength &&
                std::ranges::all_of(ext, [](unsigned char c) { return c < 0x80 && std::isalnum(c); });
  return usable ? ascii_lower(ext) : "jpg";
}

std::string image_file_name(std::string_view uid, std::int64_t image_rev, std::string_view url) {
  Sha256Digest digest = sha256(uid);
  return fmt::format("{}-{}.{}", hex_encode(digest.data(), kUidHashBytes), image_rev, image_file_extension(url));
}

std::string resolve_redirect(std::string_view from, std::string_view location) {
  auto scheme_end = from.find("://");
  if (location.find("://") != std::string_view::npos &&
      location.find("://") < location.find_first_of("/?#"))  // an absolute address
    return std::string(location);
  std::string_view scheme =
      scheme_end == std::string_view::npos ? std::string_view("https") : from.substr(0, scheme_end);
  if (location.starts_with("//")) return fmt::format("{}:{}", scheme, location);
  std::size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  std::size_t path_start = from.find_first_of("/?#", authority_start);
  std::string_view origin = from.substr(0, path_start);
  if (location.starts_with('/')) return fmt::format("{}{}", origin, location);
  std::string_view path =
      path_start == std::string_view::npos ? std::string_view() : cut_query_and_fragment(from.substr(path_start));
  std::string_view directory = path.substr(0, path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (directory.empty()) directory = "/";
  return fmt::format("{}{}{}", origin, directory, location);
}

}  // namespace morvika::pos
