#include "pos/images/image_url.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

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

constexpr std::array<Ipv4Range, 10> kRefusedRanges = {{
    {ip(10, 0, 0, 0), 8},
    {ip(127, 0, 0, 0), 8},
    {ip(169, 254, 0, 0), 16},
    {ip(172, 16, 0, 0), 12},
    {ip(192, 168, 0, 0), 16},
    {ip(192, 0, 2, 0), 24},
    {ip(198, 51, 100, 0), 24},
    {ip(203, 0, 113, 0), 24},
    {ip(0, 0, 0, 0), 32},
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
  return lower == "localhost" || lower.ends_with(".local") || lower.ends_with(".internal");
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
  if (auto addr = ipv4_address(lower)) {
    return std::ranges::none_of(kRefusedRanges, [&](const Ipv4Range& r) { return in_range(*addr, r); });
  }
  return !refused_name(lower);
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
