/*
 * Writes rows to `pos_audit_log` and queues an outbox alert when one amount reaches the configured
 * threshold. The two paths do not call each other: the insert hands its error back to the caller,
 * while the alert turns a failed read of the staff name or the day's total into an empty or zero
 * value and logs a failed outbox write.
 */
#include "pos/store/audit.hpp"

#include <cmath>

#include "logging/log.hpp"
#include "pos/day/business_day.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/settings.hpp"
#include "util/ids.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::store";

// JSON has no form for NaN or infinity, so such an amount goes out as null.
Json kurus_or_null(double lira) {
  double rounded = round2(lira);
  return std::isfinite(rounded) ? Json(rounded) : Json(nullptr);
}

std::string staff_name_or_empty(db::Db& db, std::optional<std::int64_t> staff_id) {
  if (!staff_id) return {};
  auto name = db.query_value<std::optional<std::string>>("SELECT name FROM staff WHERE id = ?1", *staff_id);
  // Peels off, in this order, a failed query, no matching row and a NULL name; each dereference
  // relies on the test before it.
  if (!name || !*name || !**name) return {};
  return std::move(***name);
}

// Void and complimentary order totals of the current business day. Orders without a day stamp count by
// their creation time within the day; when the day's bounds cannot be computed that branch matches nothing.
double day_void_comp_total(db::Db& db) {
  std::string day = business_date_current(db);
  auto bounds = day_utc_bounds(day).value_or(std::pair<std::string, std::string>{});
  // The OR sits in a single SUM, so an order that is both void and 'bedelsiz' is counted once.
  auto sum = db.query_value<double>(
      "SELECT COALESCE(SUM(total), 0) FROM orders\n"
      "              WHERE (status = 'void' OR source = 'bedelsiz')\n"
      "                AND (day = ?1 OR (day IS NULL AND created_at >= ?2 AND created_at < ?3))",
      day, bounds.first, bounds.second);
  return sum && *sum ? **sum : 0.0;
}

}  // namespace

Result<std::int64_t> audit_log_insert(db::Db& db, std::string_view action, std::optional<std::string_view> ref,
                                      std::optional<std::int64_t> entity_id, std::optional<std::string_view> old_value,
                                      std::optional<std::string_view> new_value, std::optional<std::string_view> reason,
                                      std::optional<std::int64_t> approved_by) {
  std::optional<std::int64_t> staff_id = active_staff_id_get(db);
  std::string created_at = now_store();
  TRY(
      db.run("INSERT INTO pos_audit_log\n"
             "            (action, ref, entity_id, old_value, new_value, reason, staff_id, approved_by, created_at)\n"
             "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
             action, ref, entity_id, old_value, new_value, reason, staff_id, approved_by, created_at));
  // Must directly follow the insert: another insert on this connection would change the value.
  return db.last_insert_rowid();
}

void void_alert_check(db::Db& db, std::string_view kind, std::string_view ref, std::optional<std::int64_t> staff_id,
                      double amount) {
  double threshold = pos_settings_load(db).void_alert_threshold;
  // A threshold of 0 or less turns the alert off. Equality alerts: with a threshold of 500, an
  // amount of 500 goes on and 499.99 returns here.
  if (threshold <= 0 || threshold > amount) return;

  std::string key = store_new_uuid();
  // The day's total is read at this moment, so it includes the triggering order only if the caller
  // has already written it.
  Json payload = {{"amount", kurus_or_null(amount)},
                  {"created_at", now_store()},
                  {"day_total", kurus_or_null(day_void_comp_total(db))},
                  {"idempotency_key", key},
                  {"kind", kind},
                  {"ref", ref},
                  {"staff_name", staff_name_or_empty(db, staff_id)}};
  auto queued = outbox_enqueue(db, "audit_alert", 0, "pos.audit_alert", to_text(payload), key);
  if (!queued) {
    log::warn(kLogTarget, "audit_alert (void/ikram eşik uyarısı) outbox'a yazılamadı: {}", queued.error().chain());
  }
}

}  // namespace morvika::pos
