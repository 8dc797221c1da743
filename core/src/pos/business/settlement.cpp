/*
 * Gathers all money in one map from business id to cash and non-cash kuruş, then turns the map
 * into rows. Three passes write to that map: orders with their own payments, then payments made on
 * table checks, then refunds, which are subtracted. The first two passes share `book_split`, which
 * needs one set of weights per order or check; refunds arrive already divided. A failing query
 * leaves through TRY and takes the half-filled map with it, so the caller sees either complete
 * rows or an error.
 */
#include "pos/business/settlement.hpp"

#include <fmt/format.h>

#include <map>

#include "pos/alloc/alloc.hpp"
#include "pos/business/distribution.hpp"
#include "pos/business/report_window.hpp"
#include "pos/refunds/refund_split.hpp"
#include "pos/reports/window_orders.hpp"
#include "pos/sessions/remote_orders.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// Kuruş running totals of one business. Either column can end below zero, since refunds are
// subtracted without a floor.
struct Money {
  std::int64_t cash = 0;
  std::int64_t non_cash = 0;
};

using Accounts = std::map<std::int64_t, Money>;

// Splits both amounts over the weights and books the shares; every business of the weights gets an entry.
void book_split(Accounts& accounts, const Weights& weights, const Money& paid) {
  // The two columns are split separately over the same weights: with line totals of 3000 and 1000,
  // 800 cash is meant to fall 600 to 200 and 400 by card 300 to 100.
  auto cash = allocate_proportional(paid.cash, weights);
  auto non_cash = allocate_proportional(paid.non_cash, weights);
  for (const auto& [business, share] : cash) {
    // Indexing creates a zero entry at first sight, so a business whose share is 0 still gets a
    // row in the result.
    Money& m = accounts[business];
    m.cash = i64_add_saturating(m.cash, share);
    m.non_cash = i64_add_saturating(m.non_cash, non_cash[business]);
  }
}

// The cash and non-cash kuruş of every order of the window that is not void, by order id.
Result<std::map<std::int64_t, Money>> order_payments(db::Db& db, const std::string& from,
                                                     const std::optional<std::string>& to) {
  // Formatted once, on the first call. The embedded subquery refers to the same two parameters
  // that are bound below, so their order must stay `from`, `to`.
  static const std::string sql = fmt::format(
      "SELECT local_id, COALESCE(cash_amount, 0), COALESCE(card_amount, 0), "
      "COALESCE(meal_card_amount, 0) FROM orders WHERE local_id IN ({}) AND status != 'void'",
      sold_order_ids(SpanEnd::included));
  auto st = TRY(db.query(sql, from, to));
  std::map<std::int64_t, Money> out;
  while (TRY(st.step())) {
    std::int64_t id = TRY(columns::i64(st, 0));
    double cash = TRY(columns::f64(st, 1));
    // Card and meal card are added in lira and rounded once as a sum, not each on its own.
    double non_cash = TRY(columns::f64(st, 2)) + TRY(columns::f64(st, 3));
    out[id] = Money{lira_to_kurus(cash), lira_to_kurus(non_cash)};
  }
  return out;
}

// Walks the line shares in runs of equal order id, which needs the rows of an order to be
// adjacent: an order met in two runs would have its whole payment booked twice.
Status book_orders(db::Db& db, Accounts& accounts, const std::string& from, const std::optional<std::string>& to) {
  auto shares = TRY(business_order_lines_in_range(db, from, to));
  auto payments = TRY(order_payments(db, from, to));
  for (std::size_t i = 0; i < shares.size();) {
    Weights weights;
    // For order ids 7, 7, 9 the first run covers indices 0 and 1 and leaves `end` at 2, where the
    // next run starts.
    std::size_t end = i;
    for (; end < shares.size() && shares[end].order_local_id == shares[i].order_local_id; ++end)
      weights.emplace_back(shares[end].business_id, shares[end].line_total_cents);
    auto paid = payments.find(shares[i].order_local_id);
    // An order without a payments entry is booked with zeros, which moves no money but still lists
    // its businesses.
    book_split(accounts, weights, paid == payments.end() ? Money{} : paid->second);
    i = end;
  }
  return {};
}

// Sums of one check in lira, converted to kuruş only when booked.
struct CheckPayments {
  std::int64_t session_local_id = 0;
  double cash = 0;
  double non_cash = 0;
};

Status book_checks(db::Db& db, Accounts& accounts, const std::string& from, const std::optional<std::string>& to) {
  // Collected first, so that the grouped statement is finished before the lines of each check are
  // queried.
  std::vector<CheckPayments> checks;
  {
    // "+session_local_id": the window's index bounds the search, not a walk of every payment in check order.
    auto st =
        TRY(db.query("SELECT session_local_id, "
                     "COALESCE(SUM(CASE WHEN method = 'nakit' THEN amount ELSE 0 END), 0), "
                     "COALESCE(SUM(CASE WHEN method NOT IN ('nakit', 'account') THEN amount ELSE 0 END), 0) "
                     "FROM session_payments WHERE created_at >= ?1 AND (?2 IS NULL OR created_at <= ?2) "
                     "GROUP BY +session_local_id ORDER BY session_local_id",
                     from, to));
    while (TRY(st.step())) {
      checks.push_back({TRY(columns::i64(st, 0)), TRY(columns::f64(st, 1)), TRY(columns::f64(st, 2))});
    }
  }
  for (const CheckPayments& check : checks) {
    // A window may hold only the giving back of a close a reopen undid: negative, and booked all the same.
    if (check.cash == 0 && check.non_cash == 0) continue;
    // All of the check's current lines, whenever they were ordered, and the QR lines it kept: a payment pays
    // for the check as it is.
    static const std::string lines_sql = fmt::format(
        "SELECT business, COALESCE(SUM(amount), 0) FROM (SELECT oi.business_id AS business, oi.line_total AS amount "
        "FROM order_items oi JOIN orders o ON o.local_id = oi.order_local_id "
        "WHERE o.session_local_id = ?1 AND o.status != 'void' AND oi.status != 'void' "
        "UNION ALL SELECT {}, r.line_total FROM session_remote_items r WHERE r.session_local_id = ?1) "
        "GROUP BY business ORDER BY business",
        kKeptLineBusiness);
    // UNION ALL matters in this query: a plain UNION would merge two lines with the same business
    // and amount into one and lower that business's weight.
    auto st = TRY(db.query(lines_sql, check.session_local_id));
    Weights weights;
    while (TRY(st.step())) weights.emplace_back(TRY(columns::i64(st, 0)), lira_to_kurus(TRY(columns::f64(st, 1))));
    if (weights.empty()) continue;
    book_split(accounts, weights, Money{lira_to_kurus(check.cash), lira_to_kurus(check.non_cash)});
  }
  return {};
}

// Takes each refund whole to `refund_split_by_business`, whose failure ends the pass. The list is
// read to its end first, so no statement is open while the splits run their own reads.
Status book_refunds(db::Db& db, Accounts& accounts, const std::string& from, const std::optional<std::string>& to) {
  std::vector<std::pair<std::int64_t, std::string>> refunds;
  {
    auto st =
        TRY(db.query("SELECT local_id, method FROM refunds WHERE created_at >= ?1 "
                     "AND (?2 IS NULL OR created_at <= ?2) AND method != 'account'",
                     from, to));
    while (TRY(st.step())) refunds.emplace_back(TRY(columns::i64(st, 0)), TRY(columns::text(st, 1)));
  }
  for (const auto& [refund_id, method] : refunds) {
    for (const RefundShare& part : TRY(refund_split_by_business(db, refund_id))) {
      // A business with nothing but refunds in the window gets its entry here. Taking 500 off a
      // cash column of 300 leaves -200.
      Money& m = accounts[part.business_id.value_or(kBusinessOfUnsplitRefunds)];
      std::int64_t& column = method == "nakit" ? m.cash : m.non_cash;
      column = kurus_sub_saturating(column, part.amount_cents);
    }
  }
  return {};
}

}  // namespace

Result<std::vector<BusinessSettlementRow>> business_settlement_build(db::Db& db, const std::string& from,
                                                                     const std::optional<std::string>& to) {
  // Local to this call, so bookings made before a failing pass are never seen outside.
  Accounts accounts;
  TRY(book_orders(db, accounts, from, to));
  TRY(book_checks(db, accounts, from, to));
  TRY(book_refunds(db, accounts, from, to));
  std::vector<BusinessSettlementRow> rows;
  rows.reserve(accounts.size());
  // The map iterates by ascending key, which gives the rows their promised order without a sort.
  for (const auto& [business_id, money] : accounts) {
    ReportBusiness identity = business_report_identity(db, business_id);
    rows.push_back({business_id, std::move(identity.name), std::move(identity.short_code), std::move(identity.color),
                    money.cash, money.non_cash});
  }
  return rows;
}

}  // namespace morvika::pos
