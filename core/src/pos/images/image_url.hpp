// The addresses product images may be fetched from, and the cache file name of an image. The address comes
// from the cloud's menu, so the device refuses to reach anything but public HTTPS hosts with it: not its
// own loopback, not the restaurant's private network, not link-local or documentation ranges.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morvika::pos {

// The text of a refused address (the whole address in the placeholder).
inline constexpr std::string_view kImageHostRefused = "izin verilmeyen görsel host/şema: {}";

// Whether an address may be fetched: it begins with exactly "https://" and its host (the authority without
// any user information up to the last "@", cut at its first ":") is neither empty, nor bracketed (an IPv6
// literal), nor an IPv4 address in 0.0.0.0, 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16, 192.0.2/24,
// 198.51.100/24, 203.0.113/24 or 255.255.255.255 (in any notation the resolver accepts, such as "127.1"),
// nor "localhost" or a name ending in ".local" or ".internal" (ASCII case ignored, one trailing dot too).
bool image_url_allowed(std::string_view url);

// The rule every address of one download is checked by, redirect targets included. Tests replace it so that
// the loopback fake server can stand in for a public host.
using ImageUrlCheck = std::function<bool(std::string_view url)>;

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
