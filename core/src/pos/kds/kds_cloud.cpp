#include "pos/kds/kds_cloud.hpp"

#include <fmt/format.h>

#include "pos/kds/kds_state.hpp"
#include "pos/sync/cloud_request.hpp"
#include "util/http.hpp"
#include "util/input_check.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kOffline = "Cihaz buluta bağlı değil (mutfak onayı çevrimiçi gerektirir)";

// What a failed state change says: that nothing reached the cloud, or that the cloud refused it.
struct Refusals {
  std::string_view unreachable;  // "…: {client's error}"
  std::string_view rejected;     // "…({status} {reason})"
};
constexpr Refusals kMarkRefusals{"Mutfak onayı sunucuya ulaşmadı: {}", "Mutfak onayı reddedildi ({})"};
constexpr Refusals kStartRefusals{"Mutfak 'başla' onayı sunucuya ulaşmadı: {}", "Mutfak 'başla' onayı reddedildi ({})"};

std::string status_text(long status) {
  return fmt::format("{} {}", status, http_reason_phrase(status));
}

// One request to the cloud on a client of its own. The token goes into the bearer header only; a token
// that would write headers of its own fails here, before anything is sent.
Result<HttpResponse> cloud_send(const config::Config& config, std::string method, std::string_view path,
                                const Json* body, std::chrono::milliseconds timeout) {
  HttpRequest req;
  req.method = std::move(method);
  req.url = cloud_base(config) + std::string(path);
  req.bearer(TRY(bearer_token(config)));
  if (body) req.json(*body);
  req.timeout = timeout;
  auto client = make_http_client();
  return send_guarded(*client, std::move(req));
}

Status post_change(const config::Config& config, std::string_view path, const Json& body,
                   std::chrono::milliseconds timeout, const Refusals& refusals) {
  auto res = cloud_send(config, "POST", path, &body, timeout);
  if (!res) return fail(fmt::format(fmt::runtime(refusals.unreachable), res.error().chain()));
  if (!res->ok()) return fail(fmt::format(fmt::runtime(refusals.rejected), status_text(res->status)));
  // A page in place of the cloud's answer (a captive portal) took nothing: the kitchen must not think otherwise.
  if (auto read = parse_cloud_acceptance(*res); !read)
    return fail(fmt::format(fmt::runtime(refusals.unreachable), read.error().chain()));
  return {};
}

// What a failed read says: that no answer came (or none that reads), or that the cloud refused it.
constexpr Refusals kStatesRead{"Mutfak durumları sunucudan alınamadı: {}", "Mutfak durumları alınamadı ({})"};
constexpr Refusals kReservationsRead{"Rezervasyonlar sunucudan alınamadı: {}", "Rezervasyonlar alınamadı ({})"};

// The answer of a GET read as T. A failure is no empty answer: shown as one, it would tell the kitchen
// that nothing is ready and the tables that nobody is coming.
template <class T>
Result<T> get_answer(const config::Config& config, std::string_view path, std::chrono::milliseconds timeout,
                     const Refusals& refusals) {
  auto res = cloud_send(config, "GET", path, nullptr, timeout);
  if (!res) return fail(fmt::format(fmt::runtime(refusals.unreachable), res.error().chain()));
  if (!res->ok()) return fail(fmt::format(fmt::runtime(refusals.rejected), status_text(res->status)));
  auto read = [&]() -> Result<T> { return read_answer_value<T>(TRY(parse_cloud_answer_document(*res))); }();
  if (!read) return fail(fmt::format(fmt::runtime(refusals.unreachable), read.error().chain()));
  return read;
}

std::string order_status_path(std::int64_t order_server_id) {
  return fmt::format("/api/v1/pos/orders/{}/status", order_server_id);
}

struct UpcomingResp {
  std::vector<UpcomingReservation> data;

  static constexpr std::string_view kRecordName = "UpcomingResp";
  template <class V>
  static void fields(V& v) {
    v.required("data", &UpcomingResp::data);
  }
};

}  // namespace

Status kds_mark_prepared(const config::Config& config, std::int64_t order_server_id, bool prepared,
                         std::chrono::milliseconds timeout) {
  const std::string_view target = prepared ? kKdsReady : kKdsConfirmed;
  if (auto remembered = kds_state_lookup(order_server_id); remembered && !kds_transition_allowed(*remembered, target)) {
    return fail("Geçersiz KDS geçişi: {} → {}", *remembered, target);
  }
  if (!config::is_cloud_configured(config)) return fail(std::string(kOffline));
  TRY(post_change(config, order_status_path(order_server_id), Json{{"status", target}}, timeout, kMarkRefusals));
  kds_state_remember(order_server_id, target);
  return {};
}

Status kds_mark_prepping(const config::Config& config, std::int64_t order_server_id, std::string_view current_status,
                         std::chrono::milliseconds timeout) {
  if (!kds_transition_allowed(current_status, kKdsPrepping)) {
    return fail("Geçersiz KDS geçişi: {} → prepping", quote_for_log(current_status));
  }
  if (!config::is_cloud_configured(config)) return fail(std::string(kOffline));
  TRY(post_change(config, order_status_path(order_server_id), Json{{"status", kKdsPrepping}}, timeout, kStartRefusals));
  kds_state_remember(order_server_id, kKdsPrepping);
  return {};
}

Status kds_mark_remote_prepared(const config::Config& config, std::int64_t order_id, bool prepared,
                                std::chrono::milliseconds timeout) {
  if (!config::is_cloud_configured(config)) return fail(std::string(kOffline));
  return post_change(config, fmt::format("/api/v1/pos/remote-orders/{}/prepared", order_id),
                     Json{{"prepared", prepared}}, timeout, kMarkRefusals);
}

Result<std::optional<KdsOrderStates>> kds_fetch_order_states(const config::Config& config,
                                                             std::chrono::milliseconds timeout) {
  if (!config::is_cloud_configured(config)) return std::optional<KdsOrderStates>();
  return std::optional<KdsOrderStates>(
      TRY(get_answer<KdsOrderStates>(config, "/api/v1/pos/orders/kds-prepared", timeout, kStatesRead)));
}

Result<std::vector<UpcomingReservation>> reservations_fetch_upcoming(const config::Config& config,
                                                                     std::chrono::milliseconds timeout) {
  if (!config::is_cloud_configured(config)) return std::vector<UpcomingReservation>();
  return TRY(get_answer<UpcomingResp>(config, "/api/v1/pos/reservations/upcoming", timeout, kReservationsRead)).data;
}

}  // namespace morvika::pos
