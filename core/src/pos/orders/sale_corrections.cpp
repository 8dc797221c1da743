/*
 * Builds the SQL text that values counter orders by payment way, and writes the rows that record a
 * later change to such a sale. A correction is the difference of two snapshots: the caller reads
 * counter_holding_get, changes the order, then passes that first snapshot to
 * counter_correction_book, which reads the second one itself. Both snapshots and the sold figure
 * use the same holding expression, so what an order holds now less its corrections leads back to
 * the amount at the sale. The order fragments need a query that calls the orders table `o`; the
 * window fragments need ?1 and ?2 bound.
 */
#include "pos/orders/sale_corrections.hpp"

#include <fmt/format.h>

#include "pos/day/business_day.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// How each way is held by a counter order as stored: a split by its parts, any other method by its total.
std::string_view way_sql(SaleWay way) {
  switch (way) {
    case SaleWay::total: return "o.total";
    case SaleWay::cash:
      return "CASE o.payment_method WHEN 'nakit' THEN o.total WHEN 'parcali' THEN COALESCE(o.cash_amount, 0) ELSE 0 "
             "END";
    case SaleWay::card:
      return "CASE o.payment_method WHEN 'kart' THEN o.total WHEN 'parcali' THEN COALESCE(o.card_amount, 0) ELSE 0 "
             "END";
    case SaleWay::meal_card:
      return "CASE o.payment_method WHEN 'meal_card' THEN o.total WHEN 'parcali' THEN COALESCE(o.meal_card_amount, 0) "
             "ELSE 0 END";
    case SaleWay::account: return "CASE o.payment_method WHEN 'account' THEN o.total ELSE 0 END";
  }
  return "0";
}

// The amount column for a way. It is put into the SQL as text because a column name cannot be a
// bound parameter.
std::string_view column(SaleWay way) {
  switch (way) {
    case SaleWay::total: return "total_cents";
    case SaleWay::cash: return "cash_cents";
    case SaleWay::card: return "card_cents";
    case SaleWay::meal_card: return "meal_card_cents";
    case SaleWay::account: return "account_cents";
  }
  return "total_cents";
}

// A NULL payment_status needs its own test, since NULL != 'unpaid' is NULL in SQL and would drop
// the order. An order whose session_local_id finds a sessions row belongs to a check and is left
// out.
constexpr std::string_view kCounterSale =
    "o.queue_no IS NOT NULL AND (o.payment_status IS NULL OR o.payment_status != 'unpaid') AND NOT EXISTS (SELECT 1 "
    "FROM sessions c WHERE c.local_id = o.session_local_id)";

}  // namespace

// With a NULL source the IN test is NULL rather than true, so an order that is not void still
// reaches the ELSE branch and keeps its amount.
std::string counter_holds_sql(SaleWay way) {
  return fmt::format("(CASE WHEN o.status = 'void' OR o.source IN ('personel', 'bedelsiz') THEN 0 ELSE {} END)",
                     way_sql(way));
}

// A cash sale of 100.00 edited to 80.00 has a correction of -2000, so 80 - (-2000 / 100.0) gives
// 100.00 again. Dividing by 100.0 keeps the kuruş that an integer division would cut off.
std::string counter_sold_sql(SaleWay way) {
  return fmt::format(
      "({} - COALESCE((SELECT SUM(k.{}) FROM counter_sale_corrections k WHERE k.order_local_id = o.local_id), 0) / "
      "100.0)",
      counter_holds_sql(way), column(way));
}

std::string counter_corrections_in_window_sql(SaleWay way) {
  return fmt::format(
      "(SELECT COALESCE(SUM({}), 0) / 100.0 FROM counter_sale_corrections WHERE created_at >= ?1 AND (?2 IS NULL OR "
      "created_at < ?2))",
      column(way));
}

// A cancelled sale counts 0 now and has a sold_delta of -1, so 0 - (-1) = 1. The source is not
// looked at here: a staff meal that is not void counts as 1 unless the embedding query leaves it
// out.
std::string counter_sold_count_sql() {
  return "((CASE WHEN o.status = 'void' THEN 0 ELSE 1 END) - COALESCE((SELECT SUM(k.sold_delta) FROM "
         "counter_sale_corrections k WHERE k.order_local_id = o.local_id), 0))";
}

std::string counter_count_corrections_in_window_sql() {
  return "(SELECT COALESCE(SUM(sold_delta), 0) FROM counter_sale_corrections WHERE created_at >= ?1 AND (?2 IS NULL "
         "OR created_at < ?2))";
}

Result<CounterHolding> counter_holding_get(db::Db& db, std::int64_t order_id) {
  static const std::string sql =
      fmt::format("SELECT {}, {}, {}, {}, {}, o.status != 'void', {} FROM orders o WHERE o.local_id = ?1",
                  counter_holds_sql(SaleWay::total), counter_holds_sql(SaleWay::cash), counter_holds_sql(SaleWay::card),
                  counter_holds_sql(SaleWay::meal_card), counter_holds_sql(SaleWay::account), kCounterSale);
  auto st = TRY(db.query(sql, order_id));
  CounterHolding h;
  if (!TRY(st.step())) return h;
  auto kurus = [&](int i) -> Result<std::int64_t> { return lira_to_kurus(round2(TRY(columns::f64(st, i)))); };
  h.total = TRY(kurus(0));
  h.cash = TRY(kurus(1));
  h.card = TRY(kurus(2));
  h.meal_card = TRY(kurus(3));
  h.account = TRY(kurus(4));
  h.live = TRY(columns::i64(st, 5)) != 0;
  // A void order is never `sold`, so cancelling it a second time books nothing.
  h.sold = h.live && TRY(columns::i64(st, 6)) != 0;
  return h;
}

// Call this after the order's row has changed, or both snapshots are equal and nothing is booked.
// A cancel of a 50.00 cash sale gives total -5000, cash -5000 and sold_delta -1.
Status counter_correction_book(db::Db& db, std::int64_t order_id, const CounterHolding& before, std::string_view kind) {
  if (!before.sold) return {};
  const CounterHolding after = TRY(counter_holding_get(db, order_id));
  const std::int64_t sold_delta = (after.live ? 1 : 0) - (before.live ? 1 : 0);
  const std::int64_t total = after.total - before.total;
  const std::int64_t cash = after.cash - before.cash;
  const std::int64_t card = after.card - before.card;
  const std::int64_t meal_card = after.meal_card - before.meal_card;
  const std::int64_t account = after.account - before.account;
  // Each way is tested because the total alone can hide a move: switching 50.00 from cash to card
  // leaves total 0 but gives cash -5000 and card +5000.
  if (sold_delta == 0 && total == 0 && cash == 0 && card == 0 && meal_card == 0 && account == 0) return {};
  return db.run(
      "INSERT INTO counter_sale_corrections(order_local_id, kind, created_at, day, total_cents, cash_cents, "
      "card_cents, meal_card_cents, account_cents, sold_delta) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      order_id, kind, now_store(), business_date_current(db), total, cash, card, meal_card, account, sold_delta);
}

}  // namespace morvika::pos
