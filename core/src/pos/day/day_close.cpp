/*
 * Closes a business day and rebuilds or reads back its Z report. The close measures the drawer and
 * builds the report first, then updates the day row, records the fiscal Z events and queues the
 * message for the cloud in one transaction. One closing time ends the window for the report, the
 * business breakdown and the distribution check, so they cover the same sales. The cloud message
 * is built from the day row as stored, so it must come after the update. Settling a cash variance
 * is a separate call; the close only stores the reason and approver it is given.
 */
#include "pos/day/day_close.hpp"

#include <fmt/format.h>

#include <cmath>

#include "logging/log.hpp"
#include "pos/business/distribution.hpp"
#include "pos/cash/window_sums.hpp"
#include "pos/day/day_session.hpp"
#include "pos/fiscal/fiscal_events.hpp"
#include "pos/reports/eod_build.hpp"
#include "pos/reports/eod_json.hpp"
#include "pos/shift/shift.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/outbox.hpp"
#include "util/input_check.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::day";

// JSON has no form for NaN or infinity, so such a value is written as null.
Json finite_or_null(double v) {
  return std::isfinite(v) ? Json(v) : Json(nullptr);
}

// The per-business check of the closed window. A failed check is logged and audited (an audit that cannot
// be written is logged and the close goes on); the check itself failing counts as passed.
BusinessDistributionCheck business_invariant(db::Db& db, const DaySession& day, const std::string& closed_at) {
  // Looks at the same window as the report, from the opening to the closing time just stored.
  auto verified = business_distribution_verify(db, day.opened_at, closed_at);
  if (!verified) return BusinessDistributionCheck{.ok = true, .message = "doğrulama çalıştırılamadı"};
  if (!verified->ok) {
    log::error(kLogTarget, "{}", verified->message);
    auto audit = audit_log_insert(db, "business_invariant_failed", fmt::format("Z-{}", day.z_no), day.id,
                                  fmt::format("{}", verified->expected_gross_cents),
                                  fmt::format("{}", verified->allocated_gross_cents), verified->message, std::nullopt);
    if (!audit) log::warn(kLogTarget, "invariant audit_log yazılamadı: {}", audit.error().chain());
  }
  return std::move(*verified);
}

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
  // is_number_integer is true for unsigned numbers as well, and the parser reads a plain 250 as
  // unsigned and -250 as signed. Hence the two branches: only the unsigned one can exceed the
  // signed range and needs the check.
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

// Leaves the day row untouched. The difference is counted minus expected: 1690.00 counted against
// 1700.00 expected gives -10.00, a shortage.
Result<DayCloseVariance> day_close_variance(db::Db& db, const DaySession& day, double counted_cash, bool carry,
                                            std::optional<std::string_view> reason, const PinCheck& approver_pin) {
  DayCloseVariance out;
  DrawerCash drawer = TRY(drawer_cash_since(db, day.opened_at));
  out.expected_cash = drawer.expected(day.opening_float);
  out.difference = round2(counted_cash - out.expected_cash);
  // A day closed with its open checks carried over is settled under its own kind. An error from
  // here goes back to the caller unchanged.
  out.variance = TRY(cash_variance_settle(db, out.difference, carry ? VarianceClose::day_carry : VarianceClose::day,
                                          reason, approver_pin));
  return out;
}

// Writes both columns together: a card count of 120.50 without a meal-card count stores 12050 and
// NULL, clearing an earlier meal-card figure. With neither given, the row stays as it is.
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

// Day 7 gives "day:7" for its first close and "day:7:2" for its second. A revision of 0 also takes
// the plain form.
std::string day_close_outbox_key(std::int64_t day_id, std::int64_t close_rev) {
  if (close_rev <= 1) return fmt::format("day:{}", day_id);
  return fmt::format("day:{}:{}", day_id, close_rev);
}

// May run only once the day row holds its closing values and raised close_rev, because both are
// read from there. The snapshot comes as an argument and is not read from the row.
Status day_close_outbox_payload(db::Db& db, std::int64_t day_id, std::optional<std::string_view> snapshot) {
  // An opening message still waiting is dropped: the close message carries the opening time and
  // float itself.
  TRY(
      db.run("DELETE FROM sync_queue WHERE entity_type = 'day' AND entity_local_id = ?1 AND operation = 'day.open' "
             "AND synced_at IS NULL",
             day_id));
  DaySession day = TRY(day_get(db, day_id));
  const std::int64_t close_rev =
      TRY(db.query_value<std::int64_t>("SELECT close_rev FROM day_sessions WHERE id = ?1", day_id)).value_or(1);
  // For day 7 at its second close the key is "day:7:2", and the delete below clears a "day:7" that
  // still waits. A waiting row under the current key is kept for the upsert at the end.
  const std::string key = day_close_outbox_key(day_id, close_rev);
  // The cloud took the Z of an earlier close under that close's key: this one goes under its own. An earlier
  // close's Z still waiting is no longer the day's, and goes (were it on its way just now, the cloud gets this
  // one after it all the same).
  TRY(
      db.run("DELETE FROM sync_queue WHERE entity_type = 'day' AND entity_local_id = ?1 AND operation = 'day.close' "
             "AND synced_at IS NULL AND idempotency_key != ?2",
             day_id, key));
  // Without a snapshot, or with one that does not parse, the report stays null: the figures taken
  // from it below go out as 0 and the message is still queued.
  Json report(nullptr);
  if (snapshot) {
    if (auto parsed = parse_json(*snapshot)) report = std::move(*parsed);
  }
  Json approver_name(nullptr);
  if (day.variance_approved_by) {
    // The name is extra information: a failed read or a missing staff row leaves it null and does
    // not stop the message.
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
  // The loop's `key` hides the close's key only inside the loop; the idempotency key further down
  // is the outer one again.
  for (const char* key : {"total_revenue", "net_revenue", "cash_revenue", "card_revenue", "meal_card_revenue",
                          "account_revenue", "refund_total"}) {
    payload[key] = snapshot_number(report, key);
  }
  // Unlike the amounts above, which are copied unchanged, "online" is a whole number of kuruş and
  // is turned into lira: 12550 becomes 125.50.
  payload["online_revenue"] = kurus_to_lira(snapshot_integer(report, "online"));
  payload["order_count"] = snapshot_integer(report, "order_count");
  payload["variance_reason"] = optional_json(day.variance_reason);
  payload["variance_approved_by_name"] = std::move(approver_name);
  // The report is moved away here, so each figure read from it must be taken before this line.
  payload["report_json"] = std::move(report);
  payload["idempotency_key"] = key;
  return outbox_upsert_by_key(db, "day", day.id, "day.close", to_text(payload), key);
}

// Adds up the count and keeps the lines as JSON pairs of face value and count, in the order given.
// Three notes of 200 and four coins of 0.50 make 602.00. A count of 0 is accepted and kept; one
// bad line refuses the whole count.
Result<DenominationCount> denomination_count(const std::vector<DenominationLine>& lines) {
  double total = 0;
  std::string json = "[";
  for (const DenominationLine& line : lines) {
    // A note's face value is an amount like any other; one that rounds to no kuruş counts nothing.
    auto value = checked_lira(line.value);
    if (!value || *value <= 0.0 || line.count < 0) return fail("gecersiz kupur satiri");
    total += static_cast<double>(line.count) * line.value;
    // Only the opening bracket is there before the first pair, so the first pair gets no comma.
    if (json.size() > 1) json += ',';
    json += fmt::format("[{},{}]", report_decimal_text(line.value), line.count);
  }
  json += ']';
  // The sum passes the same check as each face value, so a total it refuses fails the count.
  return DenominationCount{TRY(checked_lira(total)), std::move(json)};
}

// The refusals come before the transaction, so a refused close does not change the day row.
Result<DaySession> day_close(db::Db& db, std::optional<std::string_view> note, bool carry,
                             std::optional<std::string_view> variance_reason, std::optional<std::int64_t> approver_id,
                             double counted_cash, const DayCloseCounts& counts) {
  if (counted_cash < 0.0) return fail("sayilan nakit negatif olamaz");
  auto open = TRY(day_current(db));
  if (!open) return fail("acik gun yok — kapatilacak gun bulunamadi");
  const DaySession& day = *open;
  TRY(ensure_cashier_logged_in(db));
  if (TRY(shift_current(db))) return fail("Açık vardiya var — günü kapatmadan önce vardiyayı kapatın");
  // Carrying over lifts only the rule about open table checks; an open shift stops the close
  // either way.
  if (!carry) {
    auto open_checks = TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM sessions WHERE status = 'open'"));
    if (open_checks.value_or(0) > 0) {
      return fail("Açık masa adisyonu var — günü kapatmadan önce adisyonları kapatın");
    }
  }
  DrawerCash drawer = TRY(drawer_cash_since(db, day.opened_at));
  double expected = drawer.expected(day.opening_float);
  std::int64_t counted_cents = lira_to_kurus(counted_cash);
  std::int64_t expected_cents = lira_to_kurus(expected);
  // Worked out in whole kuruş: 169000 counted less 170000 expected stores -1000. A result beyond
  // the 64-bit range is held at the limit and does not wrap.
  std::int64_t over_short_cents = kurus_sub_saturating(counted_cents, expected_cents);
  // A blank note counts as none and keeps the note the day already had.
  auto new_note = trimmed_nonblank(note);
  std::optional<std::string> kept_note = new_note ? new_note : day.note;
  // Taken once for the row, the report, the breakdown, the check and the fiscal payload; a second
  // reading of the clock could let a sale fall into one and not another.
  std::string closed_at = now_store();

  // Built before the transaction with the closing time that is stored; a report that cannot be built
  // leaves the snapshot NULL, and z_report_get rebuilds it later.
  std::optional<EndOfDayReport> report;
  if (auto built = end_of_day_range(db, day.opened_at, closed_at)) report = std::move(*built);
  std::optional<std::string> snapshot = z_snapshot_encode(std::move(report));

  db::Transaction tx = TRY(db.begin());
  // Raising close_rev here gives this close its own outbox key. A missing reason or approver keeps
  // the one stored before, while the snapshot is replaced even by NULL, so an earlier close's
  // report does not stay on the row.
  TRY(
      db.run("UPDATE day_sessions SET closed_at = ?2, counted_cash_cents = ?3, expected_cash_cents = ?4, "
             "over_short_cents = ?5, note = ?6, z_snapshot_json = ?7, close_rev = close_rev + 1, "
             "variance_reason = COALESCE(?8, variance_reason), variance_approved_by = COALESCE(?9, "
             "variance_approved_by) WHERE id = ?1",
             day.id, closed_at, counted_cents, expected_cents, over_short_cents, kept_note, snapshot, variance_reason,
             approver_id));
  // Without a count by denominations the column keeps what it held.
  if (counts.denominations_json) {
    TRY(db.run("UPDATE day_sessions SET denominations_json = ?2 WHERE id = ?1", day.id, *counts.denominations_json));
  }
  TRY(day_counted_card_set(db, day.id, counts.counted_card, counts.counted_meal_card));

  std::vector<BusinessBreakdownRow> breakdown;
  // A breakdown that cannot be built does not stop the close; the fiscal record then gets an empty
  // list of business totals.
  if (auto built = business_breakdown_build(db, day.opened_at, closed_at)) breakdown = std::move(*built);
  // A failed check does not stop the close either: its result and message travel in the payload
  // below.
  BusinessDistributionCheck invariant = business_invariant(db, day, closed_at);

  Json payload = Json::object();
  payload["kind"] = "z_report";
  payload["z_no"] = day.z_no;
  payload["opened_at"] = day.opened_at;
  payload["closed_at"] = closed_at;
  payload["opening_float"] = finite_or_null(day.opening_float);
  payload["cash_sales"] = finite_or_null(drawer.cash_sales);
  payload["ar_cash_collected"] = finite_or_null(drawer.ar_cash);
  payload["cash_refunds"] = finite_or_null(drawer.cash_refunds);
  payload["expected_cash"] = finite_or_null(expected);
  payload["counted_cash"] = finite_or_null(counted_cash);
  // Taken from the kuruş figure, so the payload shows the same difference as the stored column.
  payload["over_short"] = finite_or_null(kurus_to_lira(over_short_cents));
  payload["business_invariant_ok"] = invariant.ok;
  payload["business_invariant_message"] = invariant.message;
  BusinessTotals totals;
  for (const auto& b : breakdown) {
    // Each business counts with its refunds taken off: 10000 net less 1500 refunded gives 8500
    // kuruş. Refunds above the net make it negative.
    totals.emplace_back(b.business_id, kurus_sub_saturating(b.net_cents, b.refund_cents));
  }
  // Unlike the outbox step below, a failure here ends the close before the commit.
  TRY(fiscal_z_events_record(db, day.id, day.z_no, totals, payload));

  // Comes after the update inside the same transaction, because it reads the closing values and
  // the new revision back from the row.
  if (auto queued = day_close_outbox_payload(db, day.id, snapshot); !queued) {
    log::warn(kLogTarget, "gun outbox'a yazilamadi (kapanis etkilenmedi): {}", queued.error().chain());
  }
  TRY(tx.commit());
  // Read again because `day` still holds the row as it was before the close.
  return day_get(db, day.id);
}

// A closed day answers with the report frozen at its close, so later changes to its orders do not
// alter it. A snapshot that is missing or does not read is replaced by a fresh build over the same
// window, which is not stored.
Result<EndOfDayReport> z_report_get(db::Db& db, const DaySession& day) {
  if (day.closed_at) {
    auto stored = TRY(
        db.query_value<std::optional<std::string>>("SELECT z_snapshot_json FROM day_sessions WHERE id = ?1", day.id));
    // Two levels: the outer one is empty when the day has no row, the inner one when its snapshot
    // is NULL.
    if (stored && *stored) {
      if (auto report = end_of_day_report_from_json(**stored)) return std::move(*report);
    }
  }
  // A day still open has no end, so its report runs from the opening without an upper bound.
  std::optional<std::string_view> end;
  if (day.closed_at) end = *day.closed_at;
  return end_of_day_range(db, day.opened_at, end);
}

}  // namespace morvika::pos
