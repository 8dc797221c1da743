// The cloud requests the selling screen waits on (loyalty cards, the customer card, coupons). They go
// through the sync's request routine: the base address without its trailing "/", the device token as a
// bearer header and never anywhere else, redirects that never carry the token to another origin, no
// signature. Unlike the sync's own pushes, the body keeps the member order it was written in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "pos/sync/cloud_request.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The longest one such request may take, from connecting to the last byte of the answer.
inline constexpr std::chrono::milliseconds kCloudCallTimeout{15000};

// POSTs `body` as JSON to the base address followed by `path`, on a client of its own. The caller decides
// beforehand whether the device is connected (`is_cloud_configured`); a token holding a control character
// fails here without anything being sent. Any HTTP status is an answer; an error is a transport failure,
// a redirect among them, said as the refusal of a write or of a lookup as `kind` says (send_guarded).
Result<HttpResponse> cloud_call_post(const config::Config& config, std::string_view path, const OJson& body,
                                     CloudRequestKind kind, std::chrono::milliseconds timeout = kCloudCallTimeout);

// A member of an answer that must be a JSON integer within the signed 64-bit range: a fraction (12.0
// included), a text or a larger number is none, and so is a missing member (`v` null).
std::optional<std::int64_t> json_exact_i64(const Json* v);

// A text the cloud wrote for staff (the `error` of its answers) as staff get to see it: escaped and cut as
// every echoed value is (quote_for_log), so that a megabyte, a line break, an escape sequence or a direction
// override never reaches the screen as it came.
std::string cloud_text_for_staff(std::string_view text);
// The `error` member of an answer that way; none when it is missing or not a text.
std::optional<std::string> cloud_error_text(const Json& answer);

}  // namespace morvika::pos
