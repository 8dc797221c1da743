#include <chrono>
#include <cstdlib>

#include "logging/log.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/tenant.hpp"
#include "pos/store/tenant_tz.hpp"
#include "pos/sync/cloud_request.hpp"
#include "pos/sync/steps/steps.hpp"
#include "pos/sync/unflushed_commits.hpp"
#include "util/json_lenient.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"
#include "util/tz.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::sync";
constexpr std::string_view kCapabilitiesPath = "/api/v1/pos/capabilities";
// From this far apart, business days and Z reports may be cut at the wrong moment.
constexpr std::chrono::seconds kSkewWarning{120};

// The outbox health the cloud is told about, as query pairs in the order it expects them.
std::vector<std::pair<std::string, std::string>> health_report(db::Db& db) {
  auto count = [](Result<std::int64_t> n) { return std::to_string(n.value_or(0)); };
  std::string oldest;
  if (auto v = db.query_value<std::string>("SELECT MIN(created_at) FROM sync_queue WHERE synced_at IS NULL"); v && *v)
    oldest = **v;
  return {{"sync_pending", count(outbox_count_pending(db))},
          {"sync_dead", count(outbox_count_dead(db))},
          {"sync_dead_other", count(outbox_count_dead_other(db))},
          {"sync_oldest_pending_at", oldest}};
}

std::string flag(bool on) {
  return on ? "1" : "0";
}

bool says_net(const Json& answer) {
  const Json* v = json_member(answer, "vat_discount_method");
  return v != nullptr && v->is_string() && equals_ignore_ascii_case(trim_ws(v->get_ref<const std::string&>()), "net");
}

Status write_capabilities(db::Db& db, const Json& answer) {
  for (std::string_view key : {"cap_reports", "cap_stock", "cap_menu_edit", "cap_discount_void", "cap_multi_staff"})
    TRY(meta_set(db, key, flag(json_get_bool(answer, key, true))));
  // Absent, these two follow cap_discount_void when read, so a stored value must not be overwritten.
  for (std::string_view key : {"cap_discount", "cap_void"}) {
    const Json* v = json_member(answer, key);
    if (v != nullptr && !v->is_null()) TRY(meta_set(db, key, flag(json_get_bool(answer, key, true))));
  }
  TRY(meta_set(db, "vat_discount_method", says_net(answer) ? "net" : "gross"));
  if (const Json* zone = json_member(answer, "timezone"); zone != nullptr && zone->is_string()) {
    std::string_view name = trim_ws(zone->get_ref<const std::string&>());
    if (!name.empty() && TimeZone::locate(name)) {
      tenant_tz_set(name);
      TRY(meta_set(db, "tenant_timezone", name));
    }
  }
  return {};
}

Status write_clock_skew(db::Db& db, const Json& answer) {
  const Json* server_time = json_member(answer, "server_time");
  if (server_time == nullptr || !server_time->is_string()) return {};
  auto server = parse_rfc3339(server_time->get_ref<const std::string&>());
  if (!server) return {};
  // duration_cast truncates toward zero: 90.7 s behind is -90.
  auto skew = std::chrono::duration_cast<std::chrono::seconds>(*server - now());
  TRY(meta_set(db, "clock_skew_seconds", std::to_string(skew.count())));
  if (std::chrono::abs(skew) >= kSkewWarning)
    log::warn(kLogTarget,
              "cihaz saati sunucudan {}sn sapmış (server-local) — gün-kapanış/Z-raporu sınırları etkilenebilir",
              skew.count());
  return {};
}

StepResult report_and_learn(SyncCycleContext& cycle) {
  if (!config::is_cloud_configured(cycle.config)) return std::optional<std::string>();
  std::string query;
  {
    auto db = cycle.db.lock();
    query = form_encode(health_report(*db));
  }
  HttpResponse res = TRY(cloud_get(*cycle.client, cycle.config, std::string(kCapabilitiesPath) + "?" + query));
  if (res.status == 404) return std::optional<std::string>();
  if (!res.ok()) return fail("capabilities hatasi: HTTP {}", res.status);
  Json body = TRY(parse_cloud_object(res));
  const Json* data = json_member(body, "data");
  const Json& answer = data != nullptr ? *data : body;

  auto db = cycle.db.lock();
  {
    // Written again by every cycle: a write lost to a power cut costs nothing.
    UnflushedCommits unflushed(*db, commit_flush_level(*db));
    TRY(write_capabilities(*db, answer));
  }
  // The guard may wipe a tenant's data: that commit waits for the disk like any other.
  TRY(check_tenant_change(*db, reply_tenant_id(answer), reply_tenant_epoch(answer)));
  UnflushedCommits unflushed(*db, commit_flush_level(*db));
  TRY(write_clock_skew(*db, answer));
  return std::optional<std::string>();
}

}  // namespace

// Learns what the device may do, its tenant and the server clock, and tells the cloud how its outbox is.
SyncStep capabilities_step() {
  return {"capabilities", StepFailure::record, report_and_learn};
}

}  // namespace morvika::pos
