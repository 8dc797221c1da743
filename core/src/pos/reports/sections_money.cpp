// Refunds, meal-card providers and counter account sales.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "pos/day/business_day.hpp"
#include "pos/payments/payment_rows.hpp"
#include "pos/reports/sections.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// The row filter of a ReportRows selection on `orders` or on `session_payments`, and its parameters. The
// texts are this file's own; only the bound values come from the caller.
struct Filter {
  std::string sql;
  // Held by reference, so a Filter must not outlive the ReportRows it was built from.
  const ReportRows& rows;

  // The end is bound for a window alone, because the day-key text of payments_filter has no ?2.
  // These numbers are fixed, so a query built on this filter must leave ?1 and ?2 to it.
  void bind(db::Statement& st) const {
    st.bind(1, rows.first);
    if (rows.kind == ReportRows::Kind::window) st.bind(2, rows.end);
  }
};

Filter orders_filter(const ReportRows& rows) {
  return {fmt::format("local_id IN ({})", sold_order_ids_of(rows)), rows};
}

// A day key matches the stored settled_day, while a window goes by created_at and is half-open: a
// payment made exactly at the end falls into the next window, and a NULL end leaves the window
// open.
Filter payments_filter(const ReportRows& rows) {
  if (rows.kind == ReportRows::Kind::day_key) return {"settled_day = ?1", rows};
  return {"created_at >= ?1 AND (?2 IS NULL OR created_at < ?2)", rows};
}

// Reads by position, so both provider queries must select provider, amount and count in this
// order. Revenue is rounded per provider here, before any caller adds rows up.
Result<std::vector<MealCardProviderSale>> provider_rows(db::Statement& st) {
  std::vector<MealCardProviderSale> out;
  while (TRY(st.step())) {
    out.push_back({.provider = TRY(columns::text(st, 0)),
                   .revenue = round2(TRY(columns::f64(st, 1))),
                   .count = TRY(columns::i64(st, 2))});
  }
  return out;
}

}  // namespace

// The caller's SELECT must yield order reference, queue number, amount in whole kuruş, method,
// reason, scope and creation time, in that order. Only the queue number and the reason are read as
// optional.
Result<std::vector<RefundEntry>> refund_entries_collect(db::Statement& st) {
  std::vector<RefundEntry> out;
  while (TRY(st.step())) {
    RefundEntry e;
    e.order_local_ref = TRY(columns::text(st, 0));
    e.queue_no = TRY(columns::opt_i64(st, 1));
    e.amount = kurus_to_lira(TRY(columns::i64(st, 2)));
    e.method = TRY(columns::text(st, 3));
    e.reason = TRY(columns::opt_text(st, 4));
    e.scope = TRY(columns::text(st, 5));
    e.created_at = TRY(columns::text(st, 6));
    out.push_back(std::move(e));
  }
  return out;
}

// A refund with a method outside the four named ones still enters the total and the count, so the
// total can exceed the sum of the parts: 10 by "nakit" and 5 by an unlisted method give total 15,
// cash 10, count 2.
RefundTotals refund_totals(const std::vector<RefundEntry>& entries) {
  double total = 0, cash = 0, card = 0, meal_card = 0, account = 0;
  for (const auto& e : entries) {
    total += e.amount;
    if (e.method == "nakit")
      cash += e.amount;
    else if (e.method == "kart")
      card += e.amount;
    else if (e.method == "meal_card")
      meal_card += e.amount;
    else if (e.method == "account")
      account += e.amount;
  }
  // Filled by position, so the order must follow the fields of RefundTotals.
  return {round2(total),     round2(cash),    round2(card),
          round2(meal_card), round2(account), static_cast<std::int64_t>(entries.size())};
}

// An order paid wholly by meal card counts with its full total, a "parcali" one only with its
// meal-card part: orders of 200 and of 150 with 60 on the card give 260 and count 2. A missing
// provider is grouped under the empty name.
Result<MealCardSection> counter_meal_card_providers(db::Db& db, const ReportRows& rows) {
  const Filter filter = orders_filter(rows);
  auto st = TRY(db.prepare(fmt::format(
      "SELECT COALESCE(meal_card_provider, ''), "
      "SUM(CASE WHEN payment_method = 'meal_card' THEN total ELSE COALESCE(meal_card_amount, 0) END) AS amount, "
      "COUNT(*) FROM orders WHERE {} AND queue_no IS NOT NULL AND status != 'void' "
      "AND source != 'personel' AND source != 'bedelsiz' "
      "AND (payment_method = 'meal_card' OR (payment_method = 'parcali' AND COALESCE(meal_card_amount, 0) > 0)) "
      "GROUP BY COALESCE(meal_card_provider, '') ORDER BY amount DESC, 1",
      filter.sql)));
  filter.bind(st);
  MealCardSection out;
  out.providers = TRY(provider_rows(st));
  // Adds the already rounded revenues, so the section total agrees with the provider rows it
  // returns.
  double total = 0;
  for (const auto& p : out.providers) total += p.revenue;
  out.total = round2(total);
  return out;
}

// A provider without a standing payment is dropped only when its amounts cancel out: 50 and -50
// vanish, but a lone -50 stays with revenue -50 and count 0.
Result<std::vector<MealCardProviderSale>> payment_meal_card_providers(db::Db& db, const ReportRows& rows) {
  const Filter filter = payments_filter(rows);
  // The amounts of every row (an undone close and its reversal cancel out), the payments that stand counted.
  auto st = TRY(db.prepare(fmt::format(
      "SELECT COALESCE(meal_card_provider, ''), SUM(amount), COUNT(CASE WHEN {0} THEN 1 END) FROM session_payments "
      "WHERE {1} AND method = 'meal_card' GROUP BY COALESCE(meal_card_provider, '') "
      "HAVING COUNT(CASE WHEN {0} THEN 1 END) > 0 OR ABS(SUM(amount)) >= 0.005 ORDER BY SUM(amount) DESC, 1",
      kStandingPayment, filter.sql)));
  filter.bind(st);
  return provider_rows(st);
}

std::vector<MealCardProviderSale> meal_card_providers_merge(const std::vector<MealCardProviderSale>& counter,
                                                            const std::vector<MealCardProviderSale>& payments) {
  std::vector<MealCardProviderSale> merged;
  // Maps a provider to its position in merged rather than to a pointer, since push_back may move
  // the elements.
  std::unordered_map<std::string, size_t> index;
  for (const auto* list : {&counter, &payments}) {
    for (const auto& p : *list) {
      auto [it, fresh] = index.try_emplace(p.provider, merged.size());
      if (fresh) {
        merged.push_back(p);
        continue;
      }
      auto& m = merged[it->second];
      m.revenue = round2(m.revenue + p.revenue);
      m.count += p.count;
    }
  }
  // Adding payments can change the ranking: counter A 100 and B 80 with payments B 50 must become
  // B 130, A 100. Equal revenues keep their order of first appearance, counter rows before payment
  // rows.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const MealCardProviderSale& a, const MealCardProviderSale& b) { return a.revenue > b.revenue; });
  return merged;
}

Result<AccountSales> counter_account_sales(db::Db& db, const ReportRows& rows) {
  const Filter filter = orders_filter(rows);
  auto st = TRY(db.prepare(fmt::format(
      "SELECT COALESCE(SUM(total), 0), COUNT(*) FROM orders WHERE {} AND queue_no IS NOT NULL AND status != 'void' "
      "AND source != 'personel' AND source != 'bedelsiz' AND payment_method = 'account'",
      filter.sql)));
  filter.bind(st);
  AccountSales out;
  // An aggregate without GROUP BY yields one row even when no order matches; COALESCE then turns
  // the NULL sum into 0.
  if (TRY(st.step())) {
    out.total = round2(TRY(columns::f64(st, 0)));
    out.count = TRY(columns::i64(st, 1));
  }
  return out;
}

}  // namespace morvika::pos
