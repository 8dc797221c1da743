/*
 * Stores tips on open checks, adds them up per closer and shares a range's pool among staff.
 * tip_distribution_apply drives the main path: it refuses a range that overlaps one already in the
 * audit log, has tip_pool_split gather earners, choose recipients and allocate amounts, then
 * writes the audit rows and any drawer payout in one transaction. Those audit rows are also the
 * record of which days are paid: the key built by tip_distribution_key is parsed back by
 * tip_distribution_covering, so the two must agree on its layout.
 */
#include "pos/tips/tip_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/shift/shift.hpp"
#include "pos/staff/staff_session.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/record.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kAuditAction = "tip_distribution";

// Every tip figure is rounded to kuruş; a negative zero would print as "-0.00".
double kurus(double lira) {
  // Adding 0.0 turns -0.0 into +0.0 under IEEE rules and leaves every other number as it is.
  return round2(lira) + 0.0;
}

struct Recipient {
  std::optional<std::int64_t> staff_id;
  std::string name;
  double weight = 1;
};

// The closed sales of one closer in the range; the checks closed with no cashier match the group without
// a staff id. A failed read weighs 0, as the sharing rule accepts.
double closer_sales(db::Db& db, std::optional<std::int64_t> staff_id, std::string_view from_day,
                    std::string_view to_day, const std::string& start, const std::string& end) {
  // The -1 on both sides lets a missing staff id match a missing closer, which a plain = never
  // does with NULL. A settled day decides where there is one; rows without it fall back to
  // closed_at, from start up to but not including end. The unary + keeps SQLite from using an
  // index on settled_day for that second branch.
  auto sum = db.query_value<double>(
      "SELECT COALESCE(SUM(total), 0) FROM sessions WHERE status = 'closed' AND COALESCE(closed_by_staff_id, -1) = "
      "COALESCE(?1, -1) AND (settled_day BETWEEN ?2 AND ?3 OR (+settled_day IS NULL AND closed_at >= ?4 AND "
      "closed_at < ?5))",
      staff_id, from_day, to_day, start, end);
  if (!sum || !*sum) return 0;
  return **sum;
}

// Weights stay 1 except in mode "ciro", where they become each earner's closed sales. In "esit"
// the earners play no part: staff who closed no tipped check share too, and an earner missing from
// staff_list gets nothing. An unknown mode is not refused but splits equally over the earners.
Result<std::vector<Recipient>> recipients_for(db::Db& db, const std::vector<TipEntry>& earners,
                                              std::string_view from_day, std::string_view to_day,
                                              std::string_view mode) {
  std::vector<Recipient> out;
  if (mode == "esit") {
    for (auto& member : TRY(staff_list(db, false))) out.push_back({member.id, member.name, 1});
    return out;
  }
  for (const auto& e : earners) out.push_back({e.staff_id, e.staff_name, 1});
  if (mode != "ciro") return out;
  auto [start, end] = TRY(day_utc_bounds_checked(from_day, to_day));
  double total = 0;
  for (auto& r : out) {
    r.weight = closer_sales(db, r.staff_id, from_day, to_day, start, end);
    total += r.weight;
  }
  // Without any sales the weights would sum to 0, which tip_shares_allocate divides by, so
  // everyone gets 1. The negated test also catches a NaN total.
  if (!(total > 0)) {
    for (auto& r : out) r.weight = 1;
  }
  return out;
}

Result<std::vector<TipEntry>> tip_entries_read(db::Statement& st) {
  std::vector<TipEntry> out;
  while (TRY(st.step())) {
    auto [id, name, count, total] = st.row<std::optional<std::int64_t>, std::string, std::int64_t, double>();
    out.push_back({id, std::move(name), count, kurus(total)});
  }
  return out;
}

std::string payout_note(const TipDistributionRequest& request, const std::vector<TipShare>& shares) {
  std::string list;
  for (const auto& s : shares) {
    if (!list.empty()) list += ", ";
    list += fmt::format("{} {:.2f}", s.staff_name, s.amount);
  }
  return fmt::format("bahşiş dağıtımı {}..{} ({}) — {} kişi: {}", request.from_day, request.to_day, request.mode,
                     shares.size(), list);
}

// A tip that a paid-out pool shared among the staff stays as it was: changing it would leave the shares
// paid no longer adding up to the day's tips.
Status ensure_tip_not_paid_out(db::Db& db, std::int64_t session_id, double tip) {
  auto st = TRY(
      db.query("SELECT tip FROM sessions WHERE local_id = ?1 AND status = 'open' AND tip_paid_out = 1", session_id));
  if (!TRY(st.step())) return {};
  const double kept = TRY(columns::f64(st, 0));
  // Half a kuruş is the tolerance, since doubles are not compared exactly: against a kept 12.50, a
  // new 12.50 passes, while 12.51 differs by 0.01 and is refused. Saving the same tip again
  // therefore still works.
  if (std::fabs(kept - tip) < 0.005) return {};
  return fail(
      "bahşiş değiştirilemez: bu adisyonun {:.2f} TL bahşişi günün bahşiş dağıtımıyla personele ödendi — adisyonu "
      "aynı bahşişle ({:.2f} TL) kapatın",
      kept, kept);
}

}  // namespace

Result<std::vector<TipEntry>> tips_by_closing_staff(db::Db& db, std::string_view from_day, std::string_view to_day) {
  auto [start, end] = TRY(day_utc_bounds_checked(from_day, to_day));
  // The left join keeps the tips of checks with no closer, or with a staff id absent from the
  // table, under the name 'Bilinmiyor'. ORDER BY 4 sorts by the tip sum.
  auto st = TRY(db.query(
      "SELECT s.closed_by_staff_id, COALESCE(st.name, 'Bilinmiyor'), COUNT(*), COALESCE(SUM(s.tip), 0) FROM sessions s "
      "LEFT JOIN staff st ON st.id = s.closed_by_staff_id WHERE s.status = 'closed' AND s.tip > 0 AND (s.settled_day "
      "BETWEEN ?1 AND ?2 OR (+s.settled_day IS NULL AND s.closed_at >= ?3 AND s.closed_at < ?4)) GROUP BY "
      "s.closed_by_staff_id, st.name ORDER BY 4 DESC",
      from_day, to_day, start, end));
  return tip_entries_read(st);
}

Result<std::vector<TipEntry>> tips_by_closing_staff_in_range(db::Db& db, std::string_view start,
                                                             std::optional<std::string_view> end) {
  // Only closed_at counts here, not settled_day, so the figures can differ from those of
  // tips_by_closing_staff. A NULL ?2 removes the upper bound.
  auto st = TRY(db.query(
      "SELECT s.closed_by_staff_id, COALESCE(st.name, 'Bilinmiyor'), COUNT(*), COALESCE(SUM(s.tip), 0) FROM sessions s "
      "LEFT JOIN staff st ON st.id = s.closed_by_staff_id WHERE s.status = 'closed' AND s.tip > 0 "
      "AND s.closed_at >= ?1 AND (?2 IS NULL OR s.closed_at < ?2) GROUP BY s.closed_by_staff_id, st.name "
      "ORDER BY 4 DESC",
      start, end));
  return tip_entries_read(st);
}

OJson tip_entries_to_json(const std::vector<TipEntry>& entries) {
  return JsonValue<std::vector<TipEntry>>::write(entries);
}

OJson tip_shares_to_json(const std::vector<TipShare>& shares) {
  OJson out = OJson::array();
  for (const auto& s : shares) {
    out.push_back(OJson::array(
        {JsonValue<std::optional<std::int64_t>>::write(s.staff_id), s.staff_name, JsonValue<double>::write(s.amount)}));
  }
  return out;
}

Status session_tip_set(db::Db& db, std::int64_t session_id, double tip) {
  if (TRY(staff_active_count(db)) > 0 && !active_staff_id_get(db)) {
    return fail("bahşiş girmek için aktif kasiyer oturumu gerekli");
  }
  // NaN compares false with everything, so the test for a negative tip below would let it through.
  if (!std::isfinite(tip)) return fail("bahşiş negatif/geçersiz olamaz");
  tip = TRY(checked_lira(tip));
  if (tip < 0) return fail("bahşiş negatif/geçersiz olamaz");
  TRY(ensure_tip_not_paid_out(db, session_id, kurus(tip)));
  TRY(db.run("UPDATE sessions SET tip = ?2 WHERE local_id = ?1 AND status = 'open'", session_id, kurus(tip)));
  if (db.changes() == 0) return fail("açık adisyon bulunamadı: {}", session_id);
  return {};
}

// Shares are rounded one by one and the last takes the remainder: 10.00 over weights 1, 1, 1 gives
// 3.33, 3.33 and 3.34. Where rounding up uses the pool early, 0.03 over four equal weights gives
// 0.01, 0.01, 0.01 and 0.00. Amounts line up with weights by index. No weights give no amounts,
// and two or more must sum above 0 because of the division.
std::vector<double> tip_shares_allocate(double pool, const std::vector<double>& weights) {
  double total_weight = 0;
  for (double w : weights) total_weight += w;
  std::vector<double> amounts;
  amounts.reserve(weights.size());
  double allocated = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // Earlier shares rounded up can leave less than a share's part: a share takes at most what is left,
    // so the last one never goes below zero.
    double left = std::max(0.0, kurus(pool - allocated));
    if (i + 1 == weights.size()) {
      amounts.push_back(left);
      break;
    }
    double amount = std::clamp(kurus(weights[i] * pool / total_weight), 0.0, left);
    amounts.push_back(amount);
    allocated = kurus(allocated + amount);
  }
  return amounts;
}

Result<std::vector<TipShare>> tip_pool_split(db::Db& db, std::string_view from_day, std::string_view to_day,
                                             std::string_view mode) {
  auto earners = TRY(tips_by_closing_staff(db, from_day, to_day));
  double pool = 0;
  for (const auto& e : earners) pool += e.tip_total;
  pool = kurus(pool);
  if (!(pool > 0)) return std::vector<TipShare>();
  auto recipients = TRY(recipients_for(db, earners, from_day, to_day, mode));
  if (recipients.empty()) return std::vector<TipShare>();
  std::vector<double> weights;
  for (const auto& r : recipients) weights.push_back(r.weight);
  auto amounts = tip_shares_allocate(pool, weights);
  std::vector<TipShare> shares;
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    shares.push_back({recipients[i].staff_id, std::move(recipients[i].name), amounts[i]});
  }
  return shares;
}

std::string tip_distribution_key(std::string_view from_day, std::string_view to_day, std::string_view mode) {
  return fmt::format("{}:{}:{}", from_day, to_day, mode);
}

Result<std::optional<std::string>> tip_distribution_covering(db::Db& db, std::string_view from_day,
                                                             std::string_view to_day) {
  // A distribution writes one row per share under the same ref, so grouping yields each key once,
  // the one with the lowest local_id first.
  auto st = TRY(
      db.query("SELECT ref FROM pos_audit_log WHERE action = 'tip_distribution' GROUP BY ref ORDER BY MIN(local_id)"));
  while (TRY(st.step())) {
    if (st.is_null(0)) continue;
    std::string key = st.get_text(0);
    // Day keys hold no colon; whatever follows the second one is the mode.
    std::size_t first = key.find(':');
    std::size_t second = first == std::string::npos ? first : key.find(':', first + 1);
    if (second == std::string::npos) continue;
    // Two ranges share a day when each starts no later than the other ends: an applied 03..05
    // meets an asked 05..07, since 03 <= 07 and 05 <= 05, but not 06..07. The views point into
    // key, so key is moved out only after the comparison.
    std::string_view applied_from = std::string_view(key).substr(0, first);
    std::string_view applied_to = std::string_view(key).substr(first + 1, second - first - 1);
    // Day keys are "%Y-%m-%d", so text order is date order.
    if (applied_from <= to_day && from_day <= applied_to) return std::optional<std::string>(std::move(key));
  }
  return std::optional<std::string>();
}

Result<bool> tip_day_paid_out(db::Db& db, std::string_view day) {
  auto covering = TRY(tip_distribution_covering(db, day, day));
  return covering.has_value();
}

Result<bool> session_tip_paid_out(db::Db& db, std::int64_t session_id) {
  // A check that is open, has no tip or lacks a settled day gives no row and answers false. For
  // the rest the ranges in the audit log decide, not the tip_paid_out column.
  auto st = TRY(db.query(
      "SELECT settled_day FROM sessions WHERE local_id = ?1 AND status = 'closed' AND tip > 0 AND settled_day IS NOT "
      "NULL",
      session_id));
  if (!TRY(st.step())) return false;
  return tip_day_paid_out(db, TRY(columns::text(st, 0)));
}

// The refusals come before the transaction opens, so a refused request has written nothing. The
// overlap check lies outside that transaction too, so the caller's lock must be held from there to
// the commit, or two distributions could both pass it.
Result<std::int64_t> tip_distribution_apply(db::Db& db, const TipDistributionRequest& request) {
  // The mode is stored in the audit row's key and shown back in refusals.
  TRY(check_text(TextField::label, request.mode));
  std::string key = tip_distribution_key(request.from_day, request.to_day, request.mode);
  // The days must read as dates before they are compared with those already shared out.
  TRY(day_utc_bounds_checked(request.from_day, request.to_day));
  // A day's tips are shared out once: another mode or a range that overlaps an applied one would pay them
  // again. The refusal names the distribution that already paid them.
  if (auto applied = TRY(tip_distribution_covering(db, request.from_day, request.to_day))) {
    return fail("bu tarih araligi ({}) icin bahsis dagitimi zaten uygulanmis", *applied);
  }

  auto shares = TRY(tip_pool_split(db, request.from_day, request.to_day, request.mode));
  if (shares.empty()) return fail("dagitilacak bahsis havuzu yok");

  // Filled only for a drawer payout, so it later serves both as the flag for writing the cash
  // movement and as the source of its day id.
  std::optional<DaySession> day;
  if (request.paid_from_drawer) {
    day = TRY(day_current(db));
    if (!day) {
      return fail(
          "POS_ERR:DAY_CLOSED:Gün kapalı — bahşiş kasadan ödenecekse önce günü açın (ya da 'kasadan ödenmedi' "
          "seçeneğiyle uygulayın)");
    }
  }
  double total = 0;
  for (const auto& s : shares) total += s.amount;
  total = kurus(total);

  auto tx = TRY(db.begin());
  for (const auto& s : shares) {
    TRY(audit_log_insert(db, kAuditAction, key, s.staff_id, std::nullopt,
                         fmt::format("{:.2f}|{}", s.amount, s.staff_name), request.mode, request.approved_by));
  }
  if (day && total > 0) {
    // An open shift is not required: without one the movement is stored with a NULL shift_id.
    auto shift = TRY(shift_current(db));
    std::optional<std::int64_t> shift_id;
    if (shift) shift_id = shift->id;
    TRY(
        db.run("INSERT INTO cash_movements(kind, amount, reason, note, staff_id, day_session_id, shift_id, created_at) "
               "VALUES('paid_out', ?1, 'tip_distribution', ?2, ?3, ?4, ?5, ?6)",
               total, payout_note(request, shares), request.approved_by, day->id, shift_id, now_store()));
  }
  TRY(tx.commit());
  return static_cast<std::int64_t>(shares.size());
}

}  // namespace morvika::pos
