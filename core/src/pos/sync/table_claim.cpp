#include "pos/sync/table_claim.hpp"

#include "util/json.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kHeldElsewhere = "Bu masa başka bir terminalde açık.";

std::string refusal_text(std::string_view body) {
  auto parsed = parse_json(body);
  if (parsed && parsed->is_object()) {
    auto message = parsed->find("message");
    if (message != parsed->end() && message->is_string()) return message->get<std::string>();
  }
  return std::string(kHeldElsewhere);
}

}  // namespace

Result<TableClaim> claim_table_lock(const config::Config& config, std::int64_t table_id) {
  auto client = make_http_client();
  return claim_table_lock(config, table_id, *client);
}

Result<TableClaim> claim_table_lock(const config::Config& config, std::int64_t table_id, HttpClient& client,
                                    std::chrono::milliseconds timeout) {
  if (!config::is_cloud_configured(config)) return TableClaim{};

  HttpRequest req;
  req.method = "POST";
  req.url = join_url(config.api_base, "/api/v1/pos/sessions/claim");
  req.bearer(config.device_token);
  req.json(Json{{"table_id", table_id}});
  req.timeout = timeout;
  HttpResponse res = TRY(client.send(req));
  if (res.status == 409) return TableClaim{refusal_text(res.body)};
  if (res.ok() || res.status == 404) return TableClaim{};
  return fail("masa kilidi sorgulanamadi: HTTP {}", res.status);
}

}  // namespace morvika::pos
