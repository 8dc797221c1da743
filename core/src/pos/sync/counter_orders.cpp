#include "pos/sync/counter_orders.hpp"

#include "logging/log.hpp"
#include "pos/sync/cloud_request.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::sync";

// The last `orders` member of the answer (a body is one JSON document, where a repeated name keeps its last
// value); none when there is none or it is not an array.
const OJson* orders_member(const OJson& body) {
  if (!body.is_object()) return nullptr;
  const OJson* found = nullptr;
  for (auto it = body.begin(); it != body.end(); ++it)
    if (it.key() == "orders") found = &it.value();
  return found != nullptr && found->is_array() ? found : nullptr;
}

}  // namespace

Result<CounterOrderItem> read_counter_order_item(const OJson& value) {
  return read_record<CounterOrderItem>(value);
}

Result<CounterOrder> read_counter_order(const OJson& value) {
  return read_record<CounterOrder>(value);
}

Result<std::vector<CounterOrder>> fetch_counter_orders(const config::Config& config, HttpClient& client) {
  HttpResponse res =
      TRY(cloud_get(client, config, fmt::format("/api/v1/pos/counter-orders/pull?limit={}", kCounterOrderPullLimit)));
  if (res.status == 404) return std::vector<CounterOrder>();
  if (!res.ok()) return fail("tezgah siparisleri cekilemedi: HTTP {}", res.status);
  OJson body = TRY(parse_cloud_answer_document(res));
  std::vector<CounterOrder> orders;
  const OJson* list = orders_member(body);
  if (list == nullptr) return orders;
  for (const OJson& element : *list) {
    auto order = read_counter_order(element);
    if (!order) {
      log::warn(kLogTarget, "tezgah siparisi cozulemedi, atlandi: {}", order.error().chain());
      continue;
    }
    orders.push_back(std::move(*order));
  }
  return orders;
}

Status ack_counter_orders(const config::Config& config, const std::vector<std::int64_t>& ids, HttpClient& client) {
  HttpResponse res = TRY(cloud_post(client, config, "/api/v1/pos/counter-orders/ack", Json{{"ids", ids}}));
  if (res.status == 404) return {};
  if (!res.ok()) return fail("tezgah siparisi ack edilemedi: HTTP {}", res.status);
  // A page in place of the cloud's answer (a captive portal) acknowledged nothing: the orders come again.
  TRY(parse_cloud_acceptance(res));
  return {};
}

}  // namespace morvika::pos
