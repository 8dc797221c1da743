// What may go into a line of a request's header as it is.
#pragma once

#include <string_view>

namespace morvika {

// True when `text` holds no ASCII control character (C0 or DEL). CR and LF would end the header line there
// and start one of the text's own; NUL would cut it short. The one check of every header the HTTP client
// sends (util/http.hpp) and of the device token, which travels in one (config/token_check.hpp).
bool is_header_safe(std::string_view text);

}  // namespace morvika
