#include "pos/day/day_close.hpp"

#include <fmt/format.h>

#include "pos/cash/window_sums.hpp"
#include "pos/day/day_session.hpp"
#include "pos/store/outbox.hpp"
#include "util/json.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// A number of the snapshot by key: 0 when the snapshot is no object, or the key is missing or no number.
double snapshot_number(const Json& snapshot, const char* key) {
  if (!snapshot.is_object()) return 0.0;
  auto it = snapshot.find(key);
  return it != snapshot.end() && it->is_number() ? it->get<double>() : 0.0;
}

// An integer of the snapshot by key: 0 also for a number with a fraction or beyond the 64-bit range.
std::int64_t snapshot_integer(const Json& snapshot, const char* key) {
  if (!snapshot.is_object()) return 0;
  auto it = snapshot.find(key);
  if (it == snapshot.end()) return 0;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return 0;
}

Json optional_json(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}
Json optional_json(const std::optional<double>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

Result<DayCloseVariance> day_close_variance(db::Db& db, const DaySession& day, double counted_cash, bool carry,
                                            std::optional<std::string_view> reason, const PinCheck& approver_pin) {
  DayCloseVariance out;
  DrawerCash drawer = TRY(drawer_cash_since(db, day.opened_at));
  out.expected_cash = drawer.expected(day.opening_float);
  out.difference = round2(counted_cash - out.expected_cash);
  out.variance = TRY(cash_variance_settle(db, out.difference, carry ? VarianceClose::day_carry : VarianceClose::day,
                                          reason, approver_pin));
  return out;
}

Status day_counted_card_set(db::Db& db, std::int64_t day_id, std::optional<double> card,
                            std::optional<double> meal_card) {
  if (!card && !meal_card) return {};
  std::optional<std::int64_t> card_cents;
  std::optional<std::int64_t> meal_cents;
  if (card) card_cents = lira_to_kurus(*card);
  if (meal_card) meal_cents = lira_to_kurus(*meal_card);
  return db.run("UPDATE day_sessions SET counted_card_cents = ?2, counted_meal_card_cents = ?3 WHERE id = ?1", day_id,
                card_cents, meal_cents);
}

Status day_close_outbox_payload(db::Db& db, std::int64_t day_id, std::optional<std::string_view> snapshot) {
  TRY(
      db.run("DELETE FROM sync_queue WHERE entity_type = 'day' AND entity_local_id = ?1 AND operation = 'day.open' "
             "AND synced_at IS NULL",
             day_id));
  DaySession day = TRY(day_get(db, day_id));
  Json report(nullptr);
  if (snapshot) {
    if (auto parsed = parse_json(*snapshot)) report = std::move(*parsed);
  }
  Json approver_name(nullptr);
  if (day.variance_approved_by) {
    auto name = db.query_value<std::string>("SELECT name FROM staff WHERE id = ?1", *day.variance_approved_by);
    if (name && *name) approver_name = **name;
  }

  Json payload = Json::object();
  payload["local_day_id"] = day.id;
  payload["z_no"] = day.z_no;
  payload["opened_at"] = day.opened_at;
  payload["closed_at"] = optional_json(day.closed_at);
  payload["opening_float"] = day.opening_float;
  payload["counted_cash"] = optional_json(day.counted_cash);
  payload["expected_cash"] = optional_json(day.expected_cash);
  payload["over_short"] = optional_json(day.over_short);
  payload["note"] = optional_json(day.note);
  for (const char* key : {"total_revenue", "net_revenue", "cash_revenue", "card_revenue", "meal_card_revenue",
                          "account_revenue", "refund_total"}) {
    payload[key] = snapshot_number(report, key);
  }
  payload["online_revenue"] = kurus_to_lira(snapshot_integer(report, "online"));
  payload["order_count"] = snapshot_integer(report, "order_count");
  payload["variance_reason"] = optional_json(day.variance_reason);
  payload["variance_approved_by_name"] = std::move(approver_name);
  payload["report_json"] = std::move(report);
  return outbox_upsert_by_key(db, "day", day.id, "day.close", to_text(payload), fmt::format("day:{}", day.id));
}

}  // namespace morvika::pos
