#include "pos/refunds/takings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pos/accounts/ar_store.hpp"
#include "pos/alloc/alloc.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// A charge a reopening or an edit reversed has its credit under the reversal uid.
Result<bool> reversed(db::Db& db, std::int64_t debit_local_id) {
  auto found = TRY(
      db.query_value<std::int64_t>("SELECT 1 FROM ar_transactions WHERE uid = ?1", ar_reversal_uid(debit_local_id)));
  return found.has_value();
}

struct StandingCharges {
  std::int64_t total = 0;
  std::optional<std::int64_t> latest_account;
};

// The account charges of an order or of a check (`column` names which) that still stand.
Result<StandingCharges> standing_charges(db::Db& db, std::string_view column, std::int64_t id) {
  std::vector<std::pair<std::int64_t, std::pair<std::int64_t, double>>> debits;
  {
    auto st = TRY(db.query(fmt::format("SELECT local_id, account_local_id, amount FROM ar_transactions "
                                       "WHERE {} = ?1 AND kind = 'debit' ORDER BY local_id",
                                       column),
                           id));
    while (TRY(st.step())) {
      debits.push_back({TRY(columns::i64(st, 0)), {TRY(columns::i64(st, 1)), TRY(columns::f64(st, 2))}});
    }
  }
  StandingCharges out;
  for (const auto& [debit, charge] : debits) {
    if (TRY(reversed(db, debit))) continue;
    out.total = i64_add_saturating(out.total, lira_to_kurus(round2(charge.second)));
    out.latest_account = charge.first;
  }
  return out;
}

std::int64_t kurus(double lira) {
  return lira_to_kurus(round2(lira));
}

// A part of a check's takings spread over its live orders by their totals.
std::int64_t order_part(std::int64_t amount, const Weights& orders, std::int64_t order_id) {
  if (amount <= 0 || orders.empty()) return 0;
  auto shares = allocate_proportional(amount, orders);
  auto it = shares.find(order_id);
  return it == shares.end() ? 0 : it->second;
}

struct OrderRow {
  std::int64_t check_id = 0;
  double total = 0;
  double subtotal = 0;
  double discount_applied = 0;
  std::optional<std::string> payment_method;
  double split_cash = 0;  // a split counter sale's parts
  double split_card = 0;
  double split_meal_card = 0;
};

Result<std::optional<OrderRow>> order_row(db::Db& db, std::int64_t order_id) {
  auto st = TRY(
      db.query("SELECT session_local_id, total, subtotal, COALESCE(discount_applied, 0), payment_method, "
               "COALESCE(cash_amount, 0), COALESCE(card_amount, 0), COALESCE(meal_card_amount, 0) FROM orders "
               "WHERE local_id = ?1",
               order_id));
  if (!TRY(st.step())) return std::optional<OrderRow>();
  OrderRow o;
  o.check_id = TRY(columns::i64(st, 0));
  o.total = TRY(columns::f64(st, 1));
  o.subtotal = TRY(columns::f64(st, 2));
  o.discount_applied = TRY(columns::f64(st, 3));
  o.payment_method = TRY(columns::opt_text(st, 4));
  o.split_cash = TRY(columns::f64(st, 5));
  o.split_card = TRY(columns::f64(st, 6));
  o.split_meal_card = TRY(columns::f64(st, 7));
  return std::optional<OrderRow>(o);
}

Result<OrderTakings> counter_order_takings(db::Db& db, std::int64_t order_id, const OrderRow& o) {
  OrderTakings t;
  const std::int64_t total = kurus(o.total);
  StandingCharges charges = TRY(standing_charges(db, "order_local_id", order_id));
  t.account_id = charges.latest_account;
  if (o.payment_method == kPayAccount) {
    t.account = total;
    return t;
  }
  t.till = total;
  if (o.payment_method == kPayCash) t.rounding = total - kurus(o.subtotal - o.discount_applied);
  t.by_method = o.payment_method == kPayCash || o.payment_method == kPayCard || o.payment_method == kPayMealCard ||
                o.payment_method == kPaySplit;
  if (o.payment_method == kPayCash) {
    t.cash = total;
  } else if (o.payment_method == kPayCard) {
    t.card = total;
  } else if (o.payment_method == kPayMealCard) {
    t.meal_card = total;
  } else if (o.payment_method == kPaySplit) {
    t.cash = kurus(o.split_cash);
    t.card = kurus(o.split_card);
    t.meal_card = kurus(o.split_meal_card);
  }
  // A sale stored without a way the till knows keeps to the till as a whole.
  return t;
}

// The till part of each of the check's orders (`tills`, in order), split over the ways the till took it
// (`ways`): each order's parts add up to its till part, and each way's parts over the orders to what that way
// took, each order taking of what is still left of every way in proportion. The parts of `order_id`.
std::vector<std::int64_t> split_by_way(const std::vector<std::pair<std::int64_t, std::int64_t>>& tills,
                                       std::vector<std::int64_t> ways, std::int64_t order_id) {
  std::vector<std::int64_t> parts(ways.size(), 0);
  for (const auto& [id, till] : tills) {
    Weights left;
    std::int64_t all = 0;
    for (std::size_t i = 0; i < ways.size(); ++i) {
      left.emplace_back(static_cast<std::int64_t>(i), std::max<std::int64_t>(ways[i], 0));
      all = i64_add_saturating(all, std::max<std::int64_t>(ways[i], 0));
    }
    const std::int64_t amount = std::clamp<std::int64_t>(till, 0, all);
    std::fill(parts.begin(), parts.end(), 0);
    if (amount > 0) {
      for (const auto& [i, share] : allocate_proportional(amount, left)) parts[static_cast<std::size_t>(i)] = share;
    }
    for (std::size_t i = 0; i < ways.size(); ++i) ways[i] -= parts[i];
    if (id == order_id) return parts;
  }
  return std::vector<std::int64_t>(ways.size(), 0);
}

}  // namespace

Result<std::optional<CheckTakings>> check_takings(db::Db& db, std::int64_t check_id) {
  CheckTakings t;
  {
    auto st = TRY(
        db.query("SELECT status, COALESCE(cash_rounding_diff, 0), COALESCE(remote_total, 0), "
                 "COALESCE(service_charge, 0), COALESCE(subtotal, 0) FROM sessions WHERE local_id = ?1",
                 check_id));
    if (!TRY(st.step())) return std::optional<CheckTakings>();
    const std::string status = TRY(columns::text(st, 0));
    if (status != "closed" && status != "written_off") return std::optional<CheckTakings>();
    // A write-off takes no cash at its close, so it rounds nothing.
    if (status == "closed") t.rounding = kurus(TRY(columns::f64(st, 1)));
    t.written_off = status == "written_off";
    t.qr_items = kurus(TRY(columns::f64(st, 2)));
    // The service charge lies on all the check sold, the guests' QR lines as much as the till's own: what the QR
    // lines keep sold keeps its share of it.
    const std::int64_t service = kurus(TRY(columns::f64(st, 3)));
    const std::int64_t own = std::max<std::int64_t>(kurus(TRY(columns::f64(st, 4))), 0);
    if (service > 0 && t.qr_items > 0) {
      t.qr_service = allocate_proportional(service, Weights{{0, own}, {1, t.qr_items}})[1];
    }
  }
  std::int64_t account_rows = 0;
  std::int64_t account_tips = 0;
  {
    auto st =
        TRY(db.query("SELECT method, COALESCE(SUM(amount), 0), COALESCE(SUM(tip_amount), 0) FROM session_payments "
                     "WHERE session_local_id = ?1 GROUP BY method",
                     check_id));
    while (TRY(st.step())) {
      const std::string method = TRY(columns::text(st, 0));
      const std::int64_t amount = kurus(TRY(columns::f64(st, 1)));
      if (method == kPayOnline) {
        t.online = i64_add_saturating(t.online, amount);
      } else if (method == kPayAccount) {
        account_rows = i64_add_saturating(account_rows, amount);
        account_tips = i64_add_saturating(account_tips, kurus(TRY(columns::f64(st, 2))));
      } else {
        t.till = i64_add_saturating(t.till, amount);
        std::int64_t& way = method == kPayCard ? t.card : method == kPayMealCard ? t.meal_card : t.cash;
        way = i64_add_saturating(way, amount);
      }
    }
  }
  // An account charge carries the tip the account paid too; a reversed charge was never paid.
  StandingCharges charges = TRY(standing_charges(db, "session_local_id", check_id));
  t.account = std::clamp<std::int64_t>(kurus_sub_saturating(charges.total, account_tips), 0,
                                       std::max<std::int64_t>(account_rows, 0));
  t.account_id = charges.latest_account;
  return std::optional<CheckTakings>(t);
}

Result<OrderTakings> order_takings(db::Db& db, std::int64_t order_id) {
  auto order = TRY(order_row(db, order_id));
  if (!order) return OrderTakings{};
  auto check = order->check_id > 0 ? TRY(check_takings(db, order->check_id)) : std::optional<CheckTakings>();
  if (!check) {
    auto exists = order->check_id > 0
                      ? TRY(db.query_value<std::int64_t>("SELECT 1 FROM sessions WHERE local_id = ?1", order->check_id))
                      : std::optional<std::int64_t>();
    if (!exists) return counter_order_takings(db, order_id, *order);
    return OrderTakings{.till = kurus(order->total)};
  }

  // The guests' QR items, with their share of the service charge, not covered by what they paid from their
  // phones were paid like the rest of the check: that part of the till (then of the account) is theirs, not the
  // check's own orders'. It came out of the till's ways in cash before card before meal card, the cash
  // rounding staying with the cash.
  CheckTakings c = *check;
  const std::int64_t qr = i64_add_saturating(c.qr_items, c.qr_service);
  const std::int64_t uncovered = std::max<std::int64_t>(kurus_sub_saturating(qr, c.online), 0);
  if (c.rounding > c.cash) c.rounding = std::max<std::int64_t>(c.cash, 0);
  std::vector<std::int64_t> ways = {kurus_sub_saturating(c.cash, c.rounding), c.card, c.meal_card};
  std::int64_t off_till = 0;
  for (std::int64_t& way : ways) {
    const std::int64_t off = std::clamp<std::int64_t>(uncovered - off_till, 0, std::max<std::int64_t>(way, 0));
    way -= off;
    off_till += off;
  }
  c.account -= std::clamp<std::int64_t>(uncovered - off_till, 0, std::max<std::int64_t>(c.account, 0));

  Weights orders;
  std::optional<std::int64_t> first;
  {
    auto st = TRY(db.query(
        "SELECT local_id, total FROM orders WHERE session_local_id = ?1 AND status != 'void' ORDER BY local_id",
        order->check_id));
    while (TRY(st.step())) {
      const std::int64_t id = TRY(columns::i64(st, 0));
      if (!first) first = id;
      orders.emplace_back(id, kurus(TRY(columns::f64(st, 1))));
    }
  }
  OrderTakings t;
  t.account_id = check->account_id;
  if (auto own = TRY(standing_charges(db, "order_local_id", order_id)); own.latest_account)
    t.account_id = own.latest_account;
  t.account = order_part(c.account, orders, order_id);

  std::int64_t till = 0;
  for (const std::int64_t way : ways) till = i64_add_saturating(till, std::max<std::int64_t>(way, 0));
  std::vector<std::pair<std::int64_t, std::int64_t>> tills;
  if (till > 0 && !orders.empty()) {
    const auto shares = allocate_proportional(till, orders);
    for (const auto& [id, _] : orders) tills.emplace_back(id, shares.at(id));
  }
  const std::vector<std::int64_t> parts = split_by_way(tills, ways, order_id);
  t.by_method = true;
  t.cash = parts[0];
  t.card = parts[1];
  t.meal_card = parts[2];
  if (first == order_id) {
    t.rounding = c.rounding;
    t.cash = std::max<std::int64_t>(i64_add_saturating(t.cash, c.rounding), 0);
  }
  t.till = i64_add_saturating(i64_add_saturating(t.cash, t.card), t.meal_card);
  return t;
}

}  // namespace morvika::pos
