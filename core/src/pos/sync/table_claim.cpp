#include "pos/sync/table_claim.hpp"

#include "pos/sync/cloud_request.hpp"
#include "util/input_check.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kHeldElsewhere = "Bu masa başka bir terminalde açık.";

// The cloud's own words reach staff escaped and cut as every echoed text is: a direction override, an escape
// sequence or a line break shows as such, and a long text stops after 200 characters.
std::string refusal_text(std::string_view body) {
  auto parsed = parse_json(body);
  if (parsed && parsed->is_object()) {
    auto message = parsed->find("message");
    if (message != parsed->end() && message->is_string()) return quote_for_log(message->get<std::string>());
  }
  return std::string(kHeldElsewhere);
}

}  // namespace

Result<TableClaim> claim_table_lock(const config::Config& config, std::int64_t table_id) {
  auto client = http_client_sync();
  return claim_table_lock(config, table_id, *client);
}

Result<TableClaim> claim_table_lock(const config::Config& config, std::int64_t table_id, HttpClient& client,
                                    std::chrono::milliseconds timeout) {
  if (!config::is_cloud_configured(config)) return TableClaim{};

  // The sync's request routine, with the claim's own shorter limit: a terminal must not wait long to open a
  // table it will open anyway when the cloud does not answer.
  HttpRequest req;
  req.method = "POST";
  req.url = cloud_base(config) + "/api/v1/pos/sessions/claim";
  req.bearer(TRY(bearer_token(config)));
  req.json(Json{{"table_id", table_id}});
  req.timeout = timeout;
  HttpResponse res = TRY(send_guarded(client, std::move(req)));
  if (res.status == 409) return TableClaim{refusal_text(res.body)};
  if (res.ok() || res.status == 404) return TableClaim{};
  return fail("masa kilidi sorgulanamadi: HTTP {}", res.status);
}

}  // namespace morvika::pos
