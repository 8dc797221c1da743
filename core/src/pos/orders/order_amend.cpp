/*
 * Refuses changes to orders that are closed or refunded, and repairs an order's stock, totals and
 * audit trail once one of its lines has been changed. The guards read the store and answer with a
 * refusal, so they belong before the first write. The totals and the audit entry read the lines
 * that are live now, so a line's change must be written before they run. Giving stock back yields
 * a list of amounts that the waste booking then takes out again. State lives in the database, and
 * an error stops a piece without undoing its earlier writes.
 */
#include "pos/orders/order_amend.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "logging/log.hpp"
#include "pos/business/business.hpp"
#include "pos/orders/discount_shares.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/stock/stock_items.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/settings.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::orders";

// Exact comparison, with no trimming or folding of case; the array's length is deduced, so a code
// added to a list is accepted and named in the refusal without a change here.
template <std::size_t N>
bool listed(const std::string_view (&codes)[N], std::string_view reason) {
  return std::find(std::begin(codes), std::end(codes), reason) != std::end(codes);
}

}  // namespace

Status ensure_order_day_not_closed(db::Db& db, std::int64_t order_id) {
  auto created_at = TRY(db.query_value<std::string>("SELECT created_at FROM orders WHERE local_id = ?1", order_id));
  if (!created_at) return {};
  // The day is half-open: for a session from 09:00 to 18:00, an order created at 09:00 is refused
  // and one created at 18:00 is not part of it. A session without `closed_at` never refuses.
  auto closed = TRY(db.query_value<bool>(
      "SELECT EXISTS( SELECT 1 FROM day_sessions WHERE closed_at IS NOT NULL AND ?1 >= opened_at AND ?1 < closed_at)",
      *created_at));
  if (closed.value_or(false)) return fail("Kapalı güne ait sipariş değiştirilemez — gerekiyorsa iade kullanın");
  return {};
}

Status ensure_order_not_refunded(db::Db& db, std::int64_t order_id) {
  return ensure_order_not_refunded(db, order_id,
                                   "İade uygulanmış sipariş iptal edilemez (önce iade kayıtları muhasebeyle çözülmeli)");
}

Status ensure_order_not_refunded(db::Db& db, std::int64_t order_id, std::string_view refusal) {
  // The refusal goes in as an argument and not as the format string, so braces in a caller's text
  // are printed as they stand.
  if (TRY(order_refunded_total(db, order_id)) > 0) return fail("{}", refusal);
  return {};
}

Status ensure_check_not_refunded(db::Db& db, std::int64_t check_id, std::string_view refusal) {
  // One refund row on one order of the check is enough, whatever its amount.
  auto refunded = TRY(
      db.query_value<bool>("SELECT EXISTS(SELECT 1 FROM orders o JOIN refunds r ON r.order_local_id = o.local_id WHERE "
                           "o.session_local_id = ?1)",
                           check_id));
  if (refunded.value_or(false)) return fail("{}", refusal);
  return {};
}

Status ensure_order_money_day_not_closed(db::Db& db, std::int64_t order_id) {
  // An order created on Monday and paid on Tuesday is judged by Tuesday's session; while `paid_at`
  // is NULL, the creation time decides.
  auto taken_at = TRY(
      db.query_value<std::string>("SELECT COALESCE(paid_at, created_at) FROM orders WHERE local_id = ?1", order_id));
  if (!taken_at) return {};
  auto closed = TRY(db.query_value<bool>(
      "SELECT EXISTS( SELECT 1 FROM day_sessions WHERE closed_at IS NOT NULL AND ?1 >= opened_at AND ?1 < closed_at)",
      *taken_at));
  if (closed.value_or(false)) return fail("Kapalı güne ait sipariş değiştirilemez — gerekiyorsa iade kullanın");
  return {};
}

Status ensure_cap_discount(db::Db& db) {
  if (!capabilities_get(db).cap_discount) return fail("Bu işlem için yetkiniz yok (indirim/ikram kapalı)");
  return {};
}

Status validate_void_reason(std::string_view reason) {
  if (listed(kVoidReasons, reason)) return {};
  return fail("gecersiz gerekce: '{}' (izinli: {})", quote_for_log(reason), fmt::join(kVoidReasons, ", "));
}

Status validate_comp_reason(std::string_view reason) {
  if (listed(kCompReasons, reason)) return {};
  return fail("gecersiz ikram gerekcesi: '{}' (izinli: {})", quote_for_log(reason), fmt::join(kCompReasons, ", "));
}

// A sale of 3 and a void of 1 leave a net of -2, so +2 is booked and returned, and the net comes
// to 0. "refund_restock" movements are not in this sum: goods a refund already restocked would be
// given back again, so the order must have passed `ensure_order_not_refunded` first.
Result<StockAmounts> order_stock_restore(db::Db& db, std::string_view order_uid) {
  std::string now = now_store();
  // The nets are collected in full and the statement ends with its block before the loop below
  // writes to the table it reads.
  StockAmounts nets;
  {
    auto st = TRY(db.query(
        "SELECT stock_item_id, COALESCE(SUM(delta), 0) FROM stock_movements WHERE reason IN ('sale', 'void') AND "
        "ref_order_uid = ?1 GROUP BY stock_item_id",
        order_uid));
    while (TRY(st.step())) nets.emplace_back(TRY(columns::i64(st, 0)), TRY(columns::f64(st, 1)));
  }
  StockAmounts given;
  for (const auto& [item, net] : nets) {
    if (net == 0.0) continue;
    TRY(stock_movement_apply(db, item, -net, "void", order_uid, now));
    given.emplace_back(item, -net);
  }
  return given;
}

Status order_stock_waste(db::Db& db, std::string_view order_uid, const StockAmounts& given) {
  std::string now = now_store();
  for (const auto& [item, qty] : given) {
    // The amounts are those given back, so +2 from the restore becomes -2 here and the stock level
    // ends where it was. An entry that is not above zero is skipped, since negating it would add
    // stock.
    if (qty > 0.0) TRY(stock_movement_apply(db, item, -qty, "waste", order_uid, now));
  }
  return {};
}

Status order_recompute_totals(db::Db& db, std::int64_t order_id) {
  auto sum = TRY(db.query_value<double>(
      "SELECT COALESCE(SUM(line_total), 0) FROM order_items WHERE order_local_id = ?1 AND status != 'void'", order_id));
  double subtotal = round2(sum.value_or(0.0));
  // The lines are counted because a subtotal of 0 does not mean an empty order: one whose live
  // lines are all free must stay live.
  auto live = TRY(db.query_value<std::int64_t>(
      "SELECT COUNT(*) FROM order_items WHERE order_local_id = ?1 AND status != 'void'", order_id));
  if (live.value_or(0) == 0) {
    return db.run("UPDATE orders SET status = 'void', subtotal = 0, total = 0 WHERE local_id = ?1", order_id);
  }
  // Expressions in an UPDATE read the row's old values, so the total repeats the cap instead of
  // relying on the new `discount_applied`. With a discount of 40 and a subtotal fallen to 30, the
  // discount becomes 30 and the total 0. The lowered discount is stored, so a later rise of the
  // subtotal does not bring the 40 back.
  TRY(db.run(
      "UPDATE orders SET subtotal = ?2, discount_applied = MIN(COALESCE(discount_applied, 0), ?2), total = MAX(0, ?2 - "
      "MIN(COALESCE(discount_applied, 0), ?2)) WHERE local_id = ?1",
      order_id, subtotal));
  // The discount the order keeps falls on the lines it still sells.
  return order_discount_shares_sync(db, order_id);
}

Result<std::optional<std::int64_t>> order_item_menu_item_id(db::Db& db, std::int64_t item_id) {
  auto st = TRY(db.query("SELECT menu_item_id FROM order_items WHERE local_id = ?1", item_id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::order_item, item_id));
  return columns::opt_i64(st, 0);
}

Result<std::pair<double, double>> session_total_and_paid(db::Db& db, std::int64_t check_id) {
  // Two scalar subqueries always give one row, even for an unknown check, whose total is then
  // NULL. Only the sum of payments is turned into 0.
  auto st = TRY(db.query(
      "SELECT (SELECT total FROM sessions WHERE local_id = ?1), COALESCE((SELECT SUM(amount) FROM session_payments "
      "WHERE session_local_id = ?1), 0)",
      check_id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::check, check_id));
  return std::pair<double, double>(TRY(columns::f64(st, 0)), TRY(columns::f64(st, 1)));
}

Result<bool> session_exists(db::Db& db, std::int64_t check_id) {
  auto exists = TRY(db.query_value<bool>("SELECT EXISTS(SELECT 1 FROM sessions WHERE local_id = ?1)", check_id));
  return exists.value_or(false);
}

Error err_item_not_in_order(std::int64_t item_id) {
  return Error(fmt::format("kalem bu siparise ait degil: {}", item_id));
}

std::string business_label(db::Db& db, std::int64_t business_id) {
  auto business = business_get(db, business_id);
  if (business) return business->short_code;
  return std::to_string(business_id);
}

void audit_cross_business_amend(db::Db& db, std::int64_t order_id, std::int64_t line_business,
                                std::int64_t removed_kurus, std::string_view reason,
                                std::optional<std::string_view> order_uid) {
  // Runs after the line was changed: the query below must see only what still stands on the order.
  if (removed_kurus < 1 || business_active_count(db) < 2) return;
  std::vector<std::int64_t> others;
  {
    auto st = db.query(
        "SELECT DISTINCT business_id FROM order_items WHERE order_local_id = ?1 AND status != 'void' ORDER BY "
        "business_id",
        order_id);
    if (!st) return;
    while (true) {
      // Stepped by hand because a function without a result cannot pass an error on: a failed read
      // drops the entry, while the end of the rows goes on to write it.
      auto more = st->step();
      if (!more || !*more) {
        if (!more) return;
        break;
      }
      auto business = columns::i64(*st, 0);
      if (!business) return;
      if (*business != line_business) others.push_back(*business);
    }
  }
  if (others.empty()) return;
  std::string old_value = fmt::format("{}:{}", business_label(db, line_business), removed_kurus);
  // If 1500 kuruş leave a line of A and only B keeps other lines, the entry reads "A:1500" to
  // "B:1500"; with two or more other businesses no single one can be named, and the new value is
  // "?:1500".
  std::string new_value =
      fmt::format("{}:{}", others.size() == 1 ? business_label(db, others.front()) : std::string("?"), removed_kurus);
  auto written =
      audit_log_insert(db, "cross_business_amend", order_uid, order_id, old_value, new_value, reason, std::nullopt);
  if (!written) log::warn(kLogTarget, "cross_business_amend audit_log yazılamadı: {}", written.error().chain());
}

}  // namespace morvika::pos
