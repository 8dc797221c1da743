// The check every device token passes where it comes in (a pairing grant, the key store, the fallback file)
// and before any request carries it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika::config {

// The longest device token taken, in bytes. A token the cloud grants is a few hundred bytes at most; one far
// longer (a key store answering with a mebibyte) would make every request carrying it fail, while the agent
// looked as if it ran.
inline constexpr std::size_t kDeviceTokenMaxBytes = 4096;

// The device token as it is stored and sent: trimmed of white space. Fails with "cihaz jetonu çok uzun (N
// bayt; en çok 4096 bayt olabilir)" when what is left is longer than kDeviceTokenMaxBytes, and with "cihaz
// jetonu gecersiz karakter iceriyor" when it holds a line break, a NUL or another control character
// (is_header_safe), which would let the token write header lines of its own or cut its header short.
Result<std::string> checked_device_token(std::string_view token);

}  // namespace morvika::config
