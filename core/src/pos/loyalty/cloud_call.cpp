/*
 * Sends a JSON POST with the device token and reads integers and error texts strictly out of the
 * cloud's answers. Missing or wrongly typed members become an empty optional, which leaves the
 * decision to the caller.
 */
#include "pos/loyalty/cloud_call.hpp"

#include <limits>

#include "pos/sync/cloud_request.hpp"
#include "util/input_check.hpp"
#include "util/json_lenient.hpp"

namespace morvika::pos {

Result<HttpResponse> cloud_call_post(const config::Config& config, std::string_view path, const OJson& body,
                                     CloudRequestKind kind, std::chrono::milliseconds timeout) {
  HttpRequest req;
  req.method = "POST";
  req.url = cloud_base(config) + std::string(path);
  // TRY returns on a bad token before a client is even obtained.
  req.bearer(TRY(bearer_token(config)));
  req.header("Content-Type", "application/json");
  req.body = to_text(body);
  req.timeout = timeout;
  auto client = http_client_sync();
  return send_guarded(*client, std::move(req), kind);
}

std::optional<std::int64_t> json_exact_i64(const Json* v) {
  if (v == nullptr) return std::nullopt;
  // Unsigned is tested first because is_number_integer is also true for unsigned values:
  // 9223372036854775808 would otherwise be converted to a negative number instead of giving none.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

std::string cloud_text_for_staff(std::string_view text) {
  return quote_for_log(text);
}

std::optional<std::string> cloud_error_text(const Json& answer) {
  return json_opt_str(json_member(answer, "error")).transform(cloud_text_for_staff);
}

}  // namespace morvika::pos
