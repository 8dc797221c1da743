/*
 * Asks the cloud for its staff list and keeps three outcomes apart: an empty optional when there
 * is no list to reconcile with, a list that may itself be empty, and an error when the answer
 * cannot be used.
 */
#include "pos/sync/cloud_staff.hpp"

#include <chrono>

#include "pos/sync/cloud_request.hpp"

namespace morvika::pos {
namespace {

constexpr std::chrono::seconds kCloudTimeout{15};

}  // namespace

Result<std::optional<std::vector<CloudStaff>>> fetch_cloud_staff(const config::Config& config) {
  auto client = make_http_client();
  return fetch_cloud_staff(config, *client);
}

Result<std::optional<std::vector<CloudStaff>>> fetch_cloud_staff(const config::Config& config, HttpClient& client) {
  using Answer = std::optional<std::vector<CloudStaff>>;
  if (!config::is_cloud_configured(config)) return Answer();

  HttpRequest req;
  req.url = join_url(config.api_base, "/api/v1/pos/staff");
  req.bearer(TRY(bearer_token(config)));
  req.timeout = kCloudTimeout;
  // Through the guarded send: a list from wherever a redirect leads is not the tenant's, and the reconcile
  // would lock every linked cashier on its word.
  HttpResponse res = TRY(send_guarded(client, std::move(req)));
  if (res.status == 404) return Answer();
  if (!res.ok()) return fail("staff sync hatasi: HTTP {}", res.status);

  Json body = TRY(parse_cloud_answer(res));
  const Json* container = &body;
  // The list may sit at the top or under "data", which wins when present: {"data":{"staff":[]}}
  // and {"staff":[]} both give an empty list.
  if (body.is_object()) {
    if (auto data = body.find("data"); data != body.end()) container = &*data;
  }
  // A bare array or a null "data" ends in this error rather than counting as an empty list, which
  // would tell the reconcile that the tenant has no staff.
  if (!container->is_object() || !container->contains("staff")) {
    return fail("staff sync: yanitta 'staff' alani yok (sozlesme disi govde)");
  }
  auto staff = read_answer_value<std::vector<CloudStaff>>(container->at("staff"));
  if (!staff) return fail("staff sync: 'staff' listesi cozumlenemedi: {}", staff.error().chain());
  return Answer(std::move(*staff));
}

}  // namespace morvika::pos
