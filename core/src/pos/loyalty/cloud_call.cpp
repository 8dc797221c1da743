#include "pos/loyalty/cloud_call.hpp"

#include <limits>

#include "pos/sync/cloud_request.hpp"

namespace morvika::pos {

Result<HttpResponse> cloud_call_post(const config::Config& config, std::string_view path, const OJson& body,
                                     std::chrono::milliseconds timeout) {
  HttpRequest req;
  req.method = "POST";
  req.url = cloud_base(config) + std::string(path);
  req.bearer(TRY(bearer_token(config)));
  req.header("Content-Type", "application/json");
  req.body = to_text(body);
  req.timeout = timeout;
  auto client = http_client_sync();
  return send_guarded(*client, std::move(req));
}

std::optional<std::int64_t> json_exact_i64(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace morvika::pos
