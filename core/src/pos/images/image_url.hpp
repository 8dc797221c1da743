// The addresses product images may be fetched from, and the cache file name of an image. The address comes
// from the cloud's menu, so the device refuses to reach anything but public HTTPS hosts with it: not its
// own loopback, not the restaurant's private network, not link-local, shared, multicast or documentation
// ranges. The text of the address is checked first, the address actually connected to at every connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct sockaddr;

namespace morvika::pos {

// The text of a refused address (the whole address in the placeholder).
inline constexpr std::string_view kImageHostRefused = "izin verilmeyen görsel host/şema: {}";

// Whether an address may be fetched, judged on its text: it begins with exactly "https://" and its host (the
// authority without any user information up to the last "@", cut at its first ":") is not empty, not
// bracketed (an IPv6 literal), not percent-encoded and made only of ASCII letters, digits, "-", "_" and "."
// (the form a resolver would not rewrite); an IPv4 address in any notation the resolver accepts (such as
// "127.1") must pass image_ipv4_allowed; a name must not be "localhost" or end in ".localhost", ".local" or
// ".internal" (ASCII case ignored, one trailing dot too).
bool image_url_allowed(std::string_view url);

// The rule every address of one download is checked by, redirect targets included. Tests replace it so that
// the loopback fake server can stand in for a public host.
using ImageUrlCheck = std::function<bool(std::string_view url)>;

// Whether a picture may be fetched from this IPv4 address (host byte order): not in 0.0.0.0/8, 10/8,
// 100.64/10, 127/8, 169.254/16, 172.16/12, 192.168/16, 192.0.2/24, 198.51.100/24, 203.0.113/24 or 224/4, and
// not 255.255.255.255.
bool image_ipv4_allowed(std::uint32_t address);

// Whether a connection may be made to this socket address, as name resolution gave it: IPv4 by
// image_ipv4_allowed; IPv6 neither unspecified, loopback, link-local, site-local, unique-local, multicast or
// documentation, and an IPv4 address carried in an IPv6 one (mapped, compatible or NAT64) judged as IPv4.
// Any other family is refused. The text of a name says nothing of where it leads: this is the check that
// holds.
bool image_address_allowed(const sockaddr* address);

// The rule every connection of one download is checked by; tests replace it as they replace the address
// rule.
using ImageAddressCheck = std::function<bool(const sockaddr* address)>;

// Both rules of a download.
struct ImageFetchRules {
  ImageUrlCheck url = image_url_allowed;
  ImageAddressCheck address = image_address_allowed;
};

// The extension a cached image gets from its address: of the address up to its first "?" or "#", the text
// after the last "/", then after its last "."; kept in ASCII lower case when it is 1 to 5 ASCII letters or
// digits, else "jpg".
std::string image_file_extension(std::string_view url);

// "{hash}-{rev}.{ext}": the first 10 bytes of the SHA-256 of the uid as 20 lower-case hex digits, the image
// revision, the extension of the address. A new revision always gives a new name.
std::string image_file_name(std::string_view uid, std::int64_t image_rev, std::string_view url);

// Where a redirect's Location points, resolved against the address that answered with it: an absolute
// address as it is, "//host/…" with the same scheme, "/path" on the same host, anything else beside the
// last path segment.
std::string resolve_redirect(std::string_view from, std::string_view location);

}  // namespace morvika::pos
