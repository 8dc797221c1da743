#include "pos/cash/window_sums.hpp"

#include <fmt/format.h>

#include <string>

#include "logging/log.hpp"
#include "pos/orders/sale_corrections.hpp"
#include "pos/payments/payment_rows.hpp"
#include "pos/reports/window_orders.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::cash";

// The single value of a sum query bound to (from, to).
Result<double> sum(db::Db& db, std::string_view sql, std::string_view from, std::optional<std::string_view> to) {
  auto v = TRY(db.query_value<double>(sql, from, to));
  return v.value_or(0.0);
}

// The counter orders (those with a queue number) sold in the window (sold_order_ids: a pay-later order when
// it was paid, one paid at once when it was created; an unpaid one never), staff meals and complimentary
// orders apart; a sale cancelled since is among them, as it was sold. Every part of the selection is served by
// an index, so a shift's sum reads its own orders rather than a year of them under the database lock.
const std::string& counter_sales_of_window() {
  static const std::string where =
      fmt::format("o.local_id IN ({}) AND o.queue_no IS NOT NULL AND o.source NOT IN ('personel', 'bedelsiz')",
                  sold_order_ids(SpanEnd::excluded));
  return where;
}

// The cash the counter sales of the window took as they were sold, and what the corrections made in the window
// (cancels, edits, method switches of paid sales) gave back or took on top.
Result<double> counter_cash_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to) {
  static const std::string sql =
      fmt::format("SELECT COALESCE((SELECT SUM({}) FROM orders o WHERE {}), 0) + {}", counter_sold_sql(SaleWay::cash),
                  counter_sales_of_window(), counter_corrections_in_window_sql(SaleWay::cash));
  return sum(db, sql, from, to);
}

// The checks with a payment taken in the window that stands: a check closed, reopened and closed again
// counts in the window of the close that stands, not in that of the close undone.
Result<std::int64_t> paid_check_count(db::Db& db, std::string_view from, std::optional<std::string_view> to) {
  static const std::string sql = fmt::format(
      "SELECT COUNT(DISTINCT session_local_id) FROM session_payments WHERE created_at >= ?1 AND (?2 IS NULL OR "
      "created_at < ?2) AND {}",
      kStandingPayment);
  auto n = TRY(db.query_value<std::int64_t>(sql, from, to));
  return n.value_or(0);
}

// What customers paid on their accounts by `method` at this device (a collection synced from another device
// went into that device's drawer or terminal).
Result<double> ar_collected_in_range(db::Db& db, std::string_view method, std::string_view from,
                                     std::optional<std::string_view> to) {
  auto v =
      TRY(db.query_value<double>("SELECT COALESCE(SUM(amount), 0) FROM ar_transactions "
                                 "WHERE kind = 'credit' AND method = ?3 AND origin_local = 1 "
                                 "AND created_at >= ?1 AND (?2 IS NULL OR created_at < ?2)",
                                 from, to, method));
  return round2(v.value_or(0.0));
}

// A sum whose failure may only cost a printed figure: logged, then 0.
double or_zero(Result<double> r, std::string_view what) {
  if (r) return *r;
  log::warn(kLogTarget, "{} okunamadi, 0 sayildi (yutuldu): {}", what, r.error().chain());
  return 0.0;
}

}  // namespace

Result<double> cash_sales_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to) {
  double counter = TRY(counter_cash_in_range(db, from, to));
  PaymentTotals tables = TRY(payment_totals_in_range(db, from, to));
  return round2(counter + tables.cash);
}

Result<double> cash_refunds_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to) {
  auto cents = TRY(
      db.query_value<std::int64_t>("SELECT COALESCE(SUM(amount_cents), 0) FROM refunds "
                                   "WHERE method = 'nakit' AND created_at >= ?1 AND (?2 IS NULL OR created_at < ?2)",
                                   from, to));
  return kurus_to_lira(cents.value_or(0));
}

Result<double> ar_cash_collected_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to) {
  return ar_collected_in_range(db, "nakit", from, to);
}

Result<double> ar_card_collected_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to) {
  return ar_collected_in_range(db, "kart", from, to);
}

Result<double> cash_tips_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to) {
  return round2(TRY(sum(db,
                        "SELECT COALESCE(SUM(tip_amount), 0) FROM session_payments "
                        "WHERE method = 'nakit' AND created_at >= ?1 AND (?2 IS NULL OR created_at < ?2)",
                        from, to)));
}

Result<double> cash_movements_net_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to) {
  return round2(TRY(sum(db,
                        "SELECT COALESCE(SUM(CASE WHEN kind = 'paid_in' THEN amount ELSE -amount END), 0) "
                        "FROM cash_movements WHERE created_at >= ?1 AND (?2 IS NULL OR created_at < ?2)",
                        from, to)));
}

Result<PaymentTotals> payment_totals_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to) {
  auto st =
      TRY(db.query("SELECT COALESCE(SUM(CASE WHEN method = 'nakit' THEN amount END), 0), "
                   "COALESCE(SUM(CASE WHEN method = 'kart' THEN amount END), 0), "
                   "COALESCE(SUM(CASE WHEN method = 'meal_card' THEN amount END), 0), "
                   "COALESCE(SUM(CASE WHEN method = 'account' THEN amount END), 0), "
                   "COALESCE(SUM(CASE WHEN method = 'online' THEN amount END), 0) "
                   "FROM session_payments WHERE created_at >= ?1 AND (?2 IS NULL OR created_at < ?2)",
                   from, to));
  if (!TRY(st.step())) return fail("odeme toplamlari okunamadi");
  auto [cash, card, meal_card, account, online] = st.row<double, double, double, double, double>();
  PaymentTotals t;
  t.cash = round2(cash);
  t.card = round2(card);
  t.meal_card = round2(meal_card);
  t.account = round2(account);
  t.online = round2(online);
  // The total adds the unrounded sums, so it is not off by the rounding of five parts.
  t.total = round2(cash + card + meal_card + account + online);
  t.session_count = TRY(paid_check_count(db, from, to));
  return t;
}

Result<std::int64_t> sold_order_count_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to) {
  // A sale cancelled later counts where it was sold and is taken off where it was cancelled.
  static const std::string sql =
      fmt::format("SELECT COALESCE((SELECT SUM({}) FROM orders o WHERE {}), 0) + {}", counter_sold_count_sql(),
                  counter_sales_of_window(), counter_count_corrections_in_window_sql());
  auto counter = TRY(db.query_value<std::int64_t>(sql, from, to));
  return counter.value_or(0) + TRY(paid_check_count(db, from, to));
}

double DrawerCash::expected(double opening_float) const {
  return round2(opening_float + cash_sales + ar_cash + cash_tips + cash_moves - cash_refunds);
}

Result<DrawerCash> drawer_cash_since(db::Db& db, std::string_view from) {
  DrawerCash d;
  d.cash_sales = TRY(cash_sales_in_range(db, from, std::nullopt));
  d.cash_refunds = TRY(cash_refunds_in_range(db, from, std::nullopt));
  d.ar_cash = TRY(ar_cash_collected_in_range(db, from, std::nullopt));
  d.cash_tips = TRY(cash_tips_in_range(db, from, std::nullopt));
  d.cash_moves = TRY(cash_movements_net_in_range(db, from, std::nullopt));
  return d;
}

Result<double> cash_flow_in_range(db::Db& db, std::string_view from) {
  DrawerCash d;
  double counter = or_zero(counter_cash_in_range(db, from, std::nullopt), "tezgah nakit satislari");
  d.cash_sales = round2(counter + TRY(payment_totals_in_range(db, from, std::nullopt)).cash);
  d.ar_cash = or_zero(ar_cash_collected_in_range(db, from, std::nullopt), "cari nakit tahsilat");
  d.cash_tips = or_zero(cash_tips_in_range(db, from, std::nullopt), "nakit bahsis");
  d.cash_moves = or_zero(cash_movements_net_in_range(db, from, std::nullopt), "kasa hareketleri");
  d.cash_refunds = or_zero(cash_refunds_in_range(db, from, std::nullopt), "nakit iadeler");
  return d.expected(0.0);
}

}  // namespace morvika::pos
