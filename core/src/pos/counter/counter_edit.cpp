#include "pos/counter/counter_edit.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pos/accounts/ar_store.hpp"
#include "pos/business/routing.hpp"
#include "pos/campaign/campaign.hpp"
#include "pos/counter/counter_method.hpp"
#include "pos/orders/discount_shares.hpp"
#include "pos/orders/line_stock.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/orders/order_items.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/orders/sale_corrections.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/columns.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

constexpr std::array<std::string_view, 4> kEditMethods = {kPayCard, kPayCash, kPaySplit, kPayMealCard};
constexpr std::string_view kCoupon = "coupon";
constexpr std::string_view kCampaign = "kampanya";
constexpr std::string_view kClosedDayUnpaidRefusal =
    "Kapalı güne ait sipariş düzenlenemez — ödenmemiş sipariş tahsil edilebilir veya iptal edilebilir";
constexpr std::string_view kRefundedEditRefusal =
    "İade uygulanmış sipariş düzenlenemez (önce iade kayıtları muhasebeyle çözülmeli)";
constexpr std::string_view kRefundedSwitchRefusal =
    "İade uygulanmış siparişin ödeme yöntemi değiştirilemez (önce iade kayıtları muhasebeyle çözülmeli)";

// The order as it stood before the edit: what the discount and the account reversal are decided by.
struct StoredCounterOrder {
  std::string status;
  std::optional<std::int64_t> queue_no;
  std::optional<std::string> payment_method;
  std::optional<std::string> discount_type;
  double discount_applied = 0;
  std::optional<std::int64_t> campaign_id;
  std::optional<std::string> campaign_name;
  double subtotal = 0;
  bool unpaid = false;  // a pay-later order still to collect
  std::optional<std::string> reference;
};

Result<StoredCounterOrder> stored_order_read(db::Db& db, std::int64_t order_id) {
  auto st = TRY(
      db.query("SELECT status, queue_no, payment_method, discount_type, COALESCE(discount_applied, 0), campaign_id, "
               "campaign_name, subtotal, payment_status IS 'unpaid', local_order_ref FROM orders WHERE local_id = ?1",
               order_id));
  if (!TRY(st.step())) return fail("siparis bulunamadi: {}", order_id);
  StoredCounterOrder o;
  o.status = TRY(columns::text(st, 0));
  o.queue_no = TRY(columns::opt_i64(st, 1));
  o.payment_method = TRY(columns::opt_text(st, 2));
  o.discount_type = TRY(columns::opt_text(st, 3));
  o.discount_applied = TRY(columns::f64(st, 4));
  o.campaign_id = TRY(columns::opt_i64(st, 5));
  o.campaign_name = TRY(columns::opt_text(st, 6));
  o.subtotal = TRY(columns::f64(st, 7));
  o.unpaid = st.get<bool>(8);
  o.reference = TRY(columns::opt_text(st, 9));
  return o;
}

// A stored line still stands unless it was voided.
bool live(const OrderItem& line) {
  return line.status != "void";
}

// Below this two prices are the same price.
constexpr double kSamePrice = 0.0005;

// The line as it was sold: the same product, at the same price with the same modifiers, in the business it was
// sold in when the form names one (the editor sends each line's own; two lines of a product the menu moved to
// another business in between are told apart by it). Its quantity, note and way of payment may change without
// it becoming another line.
bool sold_as(const OrderItem& stored, const NewOrderItemInput& line) {
  return live(stored) && stored.menu_item_id == line.menu_item_id && stored.name_snapshot == line.name &&
         std::fabs(stored.unit_price - line.unit_price) < kSamePrice && stored.modifiers == line.modifiers &&
         (!line.business_id || *line.business_id == stored.business_id);
}

// For each new line, the index of the stored line it keeps, each stored line kept once. The editor sends the
// lines in the order they stand, less the ones taken out, with new ones after them: so the lines are paired in
// that order, as many as can be, and among those pairings the most whose quantity the cashier left alone. Of
// two lines of one product, the one the cashier took out goes and the other keeps its place, kitchen state,
// rate and cost (1 and 3 Köfte, the 1 taken out: the 3 stays; Pide, Baklava, Pide, the first Pide taken out:
// the last Pide stays). A line the form moved out of its place is then kept first come first kept.
std::vector<std::optional<std::size_t>> match_kept(const std::vector<OrderItem>& stored,
                                                   const std::vector<NewOrderItemInput>& items) {
  const std::size_t n = items.size();
  const std::size_t m = stored.size();
  // A pairing counts far above a quantity left alone, so more lines kept always wins.
  const auto worth = [&](std::size_t i, std::size_t k) -> std::int64_t {
    if (!sold_as(stored[k], items[i])) return -1;
    return 2 * static_cast<std::int64_t>(n + m + 1) + (stored[k].qty == items[i].qty ? 1 : 0);
  };
  // best[i][k]: the most an in-order pairing of items[i..] with stored[k..] is worth.
  std::vector<std::vector<std::int64_t>> best(n + 1, std::vector<std::int64_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t k = m; k-- > 0;) {
      std::int64_t b = std::max(best[i + 1][k], best[i][k + 1]);
      if (const std::int64_t w = worth(i, k); w >= 0) b = std::max(b, w + best[i + 1][k + 1]);
      best[i][k] = b;
    }
  }
  std::vector<bool> taken(m, false);
  std::vector<std::optional<std::size_t>> out(n);
  // Walked from the front, a pairing is taken as soon as it is part of a best one: of equal lines the earlier
  // stays.
  for (std::size_t i = 0, k = 0; i < n && k < m;) {
    if (const std::int64_t w = worth(i, k); w >= 0 && best[i][k] == w + best[i + 1][k + 1]) {
      out[i] = k;
      taken[k] = true;
      ++i;
      ++k;
    } else if (best[i][k] == best[i][k + 1]) {
      ++k;
    } else {
      ++i;
    }
  }
  for (const bool same_qty : {true, false}) {
    for (std::size_t i = 0; i < n; ++i) {
      if (out[i]) continue;
      for (std::size_t k = 0; k < m; ++k) {
        if (taken[k] || !sold_as(stored[k], items[i]) || (same_qty && stored[k].qty != items[i].qty)) continue;
        taken[k] = true;
        out[i] = k;
        break;
      }
    }
  }
  return out;
}

// The lines the edit adds or changes: only these are held to today's menu.
std::vector<NewOrderItemInput> added_lines(const std::vector<NewOrderItemInput>& items,
                                           const std::vector<std::optional<std::size_t>>& kept) {
  std::vector<NewOrderItemInput> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!kept[i]) out.push_back(items[i]);
  }
  return out;
}

// The lines that sell units today: the new ones and the kept ones the cashier raised. Only these are held to
// the menu as it stands now; a kept line left alone or lowered sells nothing more.
std::vector<NewOrderItemInput> selling_lines(const std::vector<OrderItem>& stored,
                                             const std::vector<NewOrderItemInput>& items,
                                             const std::vector<std::optional<std::size_t>>& kept) {
  std::vector<NewOrderItemInput> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!kept[i] || items[i].qty > stored[*kept[i]].qty) out.push_back(items[i]);
  }
  return out;
}

// What the edit writes to the order row, in the order it is settled.
struct EditPricing {
  double subtotal = 0;
  std::optional<std::string> discount_type;
  double discount_value = 0;
  double discount_applied = 0;
  std::optional<std::int64_t> campaign_id;
  std::optional<std::string> campaign_name;
  std::vector<LineShare> shares;
  std::optional<std::int64_t> approver;
  double total = 0;
  PaymentSplit split;
  std::string payment_method;
  std::optional<double> meal_card_amount;
  std::optional<std::string> meal_card_provider;
  std::optional<std::string> customer_name;
};

// The discount: a manual one above 0 wins; without one the coupon stays while the lines still add up to
// what it was given for, else the automatic campaign applies; otherwise the manual type and value stand.
Status price_discount(db::Db& db, const EditOrderInput& in, const StoredCounterOrder& stored, EditPricing& p) {
  const double manual = discount_amount(in.discount_type, in.discount_value, p.subtotal);
  if (manual <= 0 && stored.discount_type == kCoupon && std::fabs(p.subtotal - stored.subtotal) < 0.005) {
    p.discount_type = std::string(kCoupon);
    p.discount_applied = std::max(std::min(stored.discount_applied, p.subtotal), 0.0);
    p.discount_value = p.discount_applied;
    p.campaign_id = stored.campaign_id;
    p.campaign_name = stored.campaign_name;
    return {};
  }
  if (manual <= 0) {
    if (auto quote = TRY(campaign_quote(db, in.items, false, std::nullopt))) {
      OrderDiscount d = order_discount_from_quote(*quote, p.subtotal);
      p.discount_type = std::string(kCampaign);
      p.discount_applied = d.applied;
      p.discount_value = d.applied;
      p.campaign_id = d.campaign_id;
      p.campaign_name = d.campaign_name;
      p.shares = std::move(d.shares);
      return {};
    }
  }
  p.discount_type = in.discount_type;
  p.discount_value = in.discount_value.value_or(0);
  p.discount_applied = manual;
  return {};
}

Result<EditPricing> price_edit(db::Db& db, const EditOrderInput& in, const StoredCounterOrder& stored,
                               const PinCheck& approver_pin) {
  EditPricing p;
  double sum = 0;
  for (const auto& line : in.items) sum += order_line_total(line.modifiers, line.qty, line.unit_price);
  p.subtotal = round2(sum);
  TRY(price_discount(db, in, stored, p));

  // Coupons and campaigns follow the cloud's rules; only a typed discount is held to the cashier's limit.
  const bool typed = p.discount_type != kCampaign && p.discount_type != kCoupon;
  if (typed && p.discount_applied > 0 && p.subtotal > 0) {
    const double percent = std::min(p.discount_applied / p.subtotal * 100.0, 100.0);
    p.approver = TRY(ensure_discount_within_limit(db, approver_pin, percent));
  }

  p.total = counter_total_for_method(db, round2(p.subtotal - p.discount_applied), in.payment_method);
  p.split = TRY(
      payment_split_compute(in.payment_method, in.cash_amount, in.card_amount, in.meal_card_amount, p.total, in.items));
  p.payment_method = payment_method_normalize(in.payment_method, p.split.cash, p.split.card, p.split.meal_card);
  if (in.meal_card_provider) p.meal_card_provider = trimmed_nonblank(std::string_view(*in.meal_card_provider));
  if (p.split.meal_card > 0) {
    if (!p.meal_card_provider) return fail("yemek karti saglayicisi gerekli");
    p.meal_card_amount = p.split.meal_card;
  }
  if (in.customer_name) p.customer_name = trimmed_nonblank(std::string_view(*in.customer_name));
  return p;
}

// A payment as the audit row names it: the method and the total, and the parts of a payment held more ways
// than one.
std::string payment_text(const CounterPaymentColumns& c) {
  std::string text = fmt::format("{} {:.2f}", c.payment_method, round2(c.total) + 0.0);
  std::vector<std::string> parts;
  if (std::fabs(c.cash_amount) >= 0.005) parts.push_back(fmt::format("nakit {:.2f}", round2(c.cash_amount) + 0.0));
  if (std::fabs(c.card_amount) >= 0.005) parts.push_back(fmt::format("kart {:.2f}", round2(c.card_amount) + 0.0));
  if (c.meal_card_amount && std::fabs(*c.meal_card_amount) >= 0.005)
    parts.push_back(fmt::format("yemek karti {:.2f}", round2(*c.meal_card_amount) + 0.0));
  if (parts.size() > 1) text += fmt::format(" ({})", fmt::join(parts, ", "));
  return text;
}

std::int64_t share_cents(const std::vector<LineShare>& shares, std::size_t line) {
  auto it = std::ranges::find_if(shares, [&](const LineShare& s) { return s.line == line; });
  return it == shares.end() ? 0 : it->cents;
}

Result<std::optional<std::string>> stock_uid(db::Db& db, std::int64_t order_id) {
  auto uid =
      TRY(db.query_value<std::string>("SELECT uid FROM orders WHERE local_id = ?1 AND uid IS NOT NULL", order_id));
  if (uid && uid->empty()) return std::optional<std::string>();
  return uid;
}

// A kept line: its quantity, its stock by the difference as it was sold, and what the cashier may change of it
// without making it another line.
Status keep_line(db::Db& db, const std::optional<std::string>& uid, const OrderItem& stored,
                 const NewOrderItemInput& line, std::int64_t share) {
  if (line.qty != stored.qty) {
    if (uid && line.qty < stored.qty)
      TRY(order_line_stock_return(db, *uid, stored.local_id, stored.qty - line.qty, "void"));
    if (uid && line.qty > stored.qty) TRY(order_line_sell(db, *uid, stored.local_id, line.qty - stored.qty));
    TRY(order_line_requantify(db, stored.local_id, line.qty));
  }
  return db.run(
      "UPDATE order_items SET line_note = ?2, allergy_note = ?3, pay_method = ?4, service_type = ?5, "
      "campaign_discount_cents = ?6 WHERE local_id = ?1",
      stored.local_id, line.line_note, line.allergy_note, order_line_pay_method(line), order_line_service_type(line),
      share);
}

Status write_edit(db::Db& db, std::int64_t order_id, const EditOrderInput& in, const StoredCounterOrder& stored,
                  const EditPricing& p, const std::vector<OrderItem>& lines,
                  const std::vector<std::optional<std::size_t>>& kept) {
  // Without a uid the order never booked stock, so there is nothing to give back or book anew.
  const std::optional<std::string> uid = TRY(stock_uid(db, order_id));
  const CounterPaymentColumns previous = TRY(counter_payment_stored(db, order_id));
  const CounterHolding held = TRY(counter_holding_get(db, order_id));
  auto tx = TRY(db.begin());
  // The lines the edit leaves out give back what they took when sold, and go.
  std::vector<bool> keeps(lines.size(), false);
  for (const auto& k : kept) {
    if (k) keeps[*k] = true;
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (keeps[k]) continue;
    if (uid && live(lines[k])) TRY(order_line_stock_return(db, *uid, lines[k].local_id, lines[k].qty, "void"));
    TRY(db.run("DELETE FROM order_items WHERE local_id = ?1", lines[k].local_id));
  }
  std::vector<std::optional<std::int64_t>> sold(in.items.size());
  for (std::size_t i = 0; i < in.items.size(); ++i) {
    if (kept[i]) sold[i] = lines[*kept[i]].business_id;
  }
  const auto route = order_lines_business_route(db, in.items, sold);
  for (std::size_t i = 0; i < in.items.size(); ++i) {
    if (kept[i]) {
      TRY(keep_line(db, uid, lines[*kept[i]], in.items[i], share_cents(p.shares, i)));
      continue;
    }
    const std::optional<std::int64_t> business = i < route.size() ? route[i] : std::nullopt;
    TRY(order_item_insert(db, order_id, in.items[i], share_cents(p.shares, i), business));
    if (uid) TRY(order_line_sell(db, *uid, db.last_insert_rowid(), in.items[i].qty));
  }
  TRY(
      db.run("UPDATE orders SET subtotal = ?2, total = ?3, customer_name = ?4, payment_method = ?5, cash_amount = ?6, "
             "card_amount = ?7, discount_type = ?8, discount_value = ?9, discount_applied = ?10, "
             "meal_card_amount = ?11, meal_card_provider = ?12, campaign_id = ?13, campaign_name = ?14, "
             "approved_by_staff_id = COALESCE(?15, approved_by_staff_id), updated_rev = updated_rev + 1 "
             "WHERE local_id = ?1",
             order_id, p.subtotal, p.total, p.customer_name, p.payment_method, p.split.cash, p.split.card,
             p.discount_type, p.discount_value, p.discount_applied, p.meal_card_amount, p.meal_card_provider,
             p.campaign_id, p.campaign_name, p.approver));
  TRY(order_discount_shares_sync(db, order_id));
  // The account is no method of an edit: an order on an account leaves it, and the new payment is carried
  // by the order's cash, card and meal-card amounts.
  if (stored.payment_method == kPayAccount && p.payment_method != kPayAccount) {
    TRY(ar_reverse_order_debit(db, order_id, "sipariş düzenleme: cari→peşin (cari geri)"));
  }
  TRY(counter_sale_amend_record(db, order_id, kAmendByEdit, previous));
  // What the edit gave back or took on top of a paid sale is the drawer's now, not the sale's shift's.
  TRY(counter_correction_book(db, order_id, held, "edit"));
  // Money an edit moves on a paid order (given back, or taken on top of the sale) has a name beside it.
  if (!stored.unpaid) {
    const CounterPaymentColumns now = TRY(counter_payment_stored(db, order_id));
    TRY(audit_log_insert(db, "edit_paid_order", stored.reference, order_id, payment_text(previous), payment_text(now),
                         std::nullopt, p.approver));
  }
  return tx.commit();
}

}  // namespace

Result<Order> counter_order_edit(db::Db& db, std::int64_t order_id, const EditOrderInput& in,
                                 const PinCheck& approver_pin) {
  TRY(ensure_void_permission(db));
  // The right to void is the member's: a locked till rewrites no sale, whoever it was sold by.
  TRY(ensure_cashier_logged_in(db));
  if (in.items.empty()) return fail("bos siparis kaydedilemez");
  TRY(order_lines_validate(in.items));
  const std::vector<OrderItem> lines = TRY(order_items_get(db, order_id));
  const std::vector<std::optional<std::size_t>> kept = match_kept(lines, in.items);
  TRY(order_items_ensure_available(db, selling_lines(lines, in.items, kept)));
  if (std::ranges::find(kEditMethods, in.payment_method) == kEditMethods.end()) {
    return fail("gecersiz odeme yontemi: {}", quote_for_log(in.payment_method));
  }
  const StoredCounterOrder stored = TRY(stored_order_read(db, order_id));
  if (stored.status == "void") return fail("iptal edilmis siparis duzenlenemez");
  if (!stored.queue_no) return fail("yalniz tezgah (sira) siparisi duzenlenebilir: {}", order_id);
  if (stored.unpaid) {
    // Nothing was paid, so there is nothing to refund: the order can still be collected or cancelled.
    if (!ensure_order_day_not_closed(db, order_id)) return fail(std::string(kClosedDayUnpaidRefusal));
  } else {
    TRY(ensure_order_day_not_closed(db, order_id));
  }
  TRY(ensure_order_not_refunded(db, order_id, kRefundedEditRefusal));

  const EditPricing pricing = TRY(price_edit(db, in, stored, approver_pin));
  TRY(write_edit(db, order_id, in, stored, pricing, lines, kept));
  return order_get(db, order_id);
}

Result<std::vector<NewOrderItemInput>> counter_edit_added_lines(db::Db& db, std::int64_t order_id,
                                                                const std::vector<NewOrderItemInput>& items) {
  const std::vector<OrderItem> lines = TRY(order_items_get(db, order_id));
  return added_lines(items, match_kept(lines, items));
}

Status counter_order_payment_method_change(db::Db& db, std::int64_t order_id, const CounterPaymentChoice& choice,
                                           const OrderOutbox& queue_update) {
  TRY(ensure_void_permission(db));
  TRY(ensure_cashier_logged_in(db));
  TRY(counter_choice_method_check(choice.method));
  // An order still to collect is on no closed day's report, so switching its method changes none.
  auto unpaid =
      TRY(db.query_value<bool>("SELECT payment_status IS 'unpaid' FROM orders WHERE local_id = ?1", order_id));
  // A paid order counts on the day its money was taken: a pay-later order of a closed day collected since is
  // on today's report, and may be switched today.
  if (!unpaid.value_or(false)) TRY(ensure_order_money_day_not_closed(db, order_id));
  CounterRebooking rebooking;
  {
    auto st = TRY(
        db.query("SELECT subtotal, COALESCE(discount_applied, 0), local_order_ref FROM orders WHERE local_id = ?1 AND "
                 "queue_no IS NOT NULL AND status != 'void'",
                 order_id));
    if (!TRY(st.step())) return fail("tezgah siparisi bulunamadi veya zaten iptal: {}", order_id);
    rebooking.subtotal = TRY(columns::f64(st, 0));
    rebooking.discount_applied = TRY(columns::f64(st, 1));
    rebooking.reference = TRY(columns::text(st, 2));
  }
  // What was paid back of the order was paid back the way it came in: the way cannot change after it.
  TRY(ensure_order_not_refunded(db, order_id, kRefundedSwitchRefusal));
  rebooking.stored = TRY(counter_payment_stored(db, order_id));
  // The order is booked as a counter sale of the new method stores it: the cash step belongs to "nakit" alone,
  // so a switch away from it gives the step back and a switch to it takes it.
  const double total =
      counter_total_for_method(db, round2(rebooking.subtotal - rebooking.discount_applied), choice.method);
  const bool amounts = choice.cash_amount || choice.card_amount || choice.meal_card_amount;
  if (choice.method == kPaySplit && !amounts) {
    // A split named without its amounts: the whole total on the cash side, as the switch always took it.
    rebooking.next = {std::string(kPaySplit), total, total, 0.0, std::nullopt, std::nullopt};
  } else {
    rebooking.next = TRY(counter_payment_columns(choice, total));
  }

  auto tx = TRY(db.begin());
  if (rebooking.stored.payment_method == kPayAccount)
    TRY(ar_reverse_order_debit(db, order_id, "cari→peşin ödeme yöntemi değişimi (cari geri)"));
  TRY(counter_payment_rebook(db, order_id, rebooking));
  TRY(queue_update(db, order_id));
  return tx.commit();
}

}  // namespace morvika::pos
