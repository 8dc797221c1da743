// The check every device token passes where it comes in (a pairing grant, the key store, the fallback file)
// and before any request carries it.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika::config {

// The device token as it is stored and sent: trimmed of white space. Fails with "cihaz jetonu gecersiz
// karakter iceriyor" when what is left holds a line break, a NUL or another control character
// (is_header_safe), which would let the token write header lines of its own or cut its header short.
Result<std::string> checked_device_token(std::string_view token);

}  // namespace morvika::config
