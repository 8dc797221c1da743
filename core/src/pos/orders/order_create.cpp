/*
 * Turns the lines sent for an open check into a stored order with its number, discount, line
 * shares and stock sale. Input passes the line, availability, day, cashier and daily limit guards
 * before a number is drawn; then the order row is written, its lines after it, and the share sync
 * and the stock booking last, because both read the stored lines. Lines carried over from an
 * earlier sale take the same path but skip the guards on new sales. No transaction is opened here,
 * so after a failure part-way the caller's must roll back what was written.
 */
#include "pos/orders/order_create.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "pos/alloc/alloc.hpp"
#include "pos/business/routing.hpp"
#include "pos/campaign/campaign.hpp"
#include "pos/day/day_session.hpp"
#include "pos/orders/discount_shares.hpp"
#include "pos/orders/line_stock.hpp"
#include "pos/orders/order_items.hpp"
#include "pos/orders/order_numbering.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/meta.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// 9999 units at 1,000,000 lira come to about 1e10 lira, or 1e12 kuruş, before modifiers: far
// inside 64 bits.
constexpr std::int64_t kMaxLineQty = 9999;
constexpr double kMaxUnitPrice = 1'000'000;
constexpr double kMaxModifierPrice = 1'000'000;
constexpr std::int64_t kMaxModifierQty = 999;

// The quoted shares scaled down to `cents` in proportion, so that the lines never carry more discount than
// the order took off.
std::vector<LineShare> shares_within(const std::vector<LineShare>& quoted, std::int64_t cents) {
  // Quoted shares of 600 and 300 brought down to 450 become 300 and 150.
  Weights weights;
  for (const auto& s : quoted) weights.emplace_back(static_cast<std::int64_t>(s.line), s.cents);
  auto scaled = allocate_proportional(cents, weights);
  std::vector<LineShare> out;
  for (const auto& s : quoted) {
    auto& left = scaled[static_cast<std::int64_t>(s.line)];
    // The value is copied out before `left`, a reference into the result, is cleared on the next
    // line.
    out.push_back({s.line, left});
    left = 0;  // a line named twice gets its share once
  }
  return out;
}

// `line` is the position in the order's lines, counted from 0. A line without an entry carries no
// discount, and of several entries the first counts.
std::int64_t share_of_line(const std::vector<LineShare>& shares, std::size_t line) {
  auto it = std::ranges::find_if(shares, [&](const LineShare& s) { return s.line == line; });
  return it == shares.end() ? 0 : it->cents;
}

}  // namespace

OrderDiscount order_discount_from_coupon(const AppliedCoupon& coupon, double subtotal) {
  OrderDiscount d;
  const double amount = round2(static_cast<double>(coupon.discount_cents) / 100.0);
  // A coupon of 5000 kuruş on a subtotal of 30.00 takes off 30.00, so the total cannot fall below
  // zero. `shares` stays empty, as a coupon does not say which lines it falls on.
  d.applied = std::max(amount > subtotal ? subtotal : amount, 0.0);
  if (d.applied > 0) d.type = "coupon";
  d.campaign_id = coupon.campaign_id;
  d.campaign_name = coupon.campaign_name;
  return d;
}

OrderDiscount order_discount_from_quote(const CampaignQuote& quote, double subtotal) {
  OrderDiscount d;
  // The upper bound is raised to at least 0 because `std::clamp` is undefined when its upper bound
  // lies below its lower one.
  d.applied = std::clamp(quote.discount_lira, 0.0, std::max(subtotal, 0.0));
  if (d.applied > 0) d.type = "kampanya";
  d.campaign_id = quote.campaign_id;
  d.campaign_name = quote.campaign_name;
  // Compared in whole kuruş to see whether the cap cut the quote. A quote of 5000 on a subtotal of
  // 30.00 applies 3000, so line shares of 3000 and 2000 become 1800 and 1200.
  const std::int64_t applied_cents = lira_to_kurus(d.applied);
  d.shares =
      applied_cents == quote.discount_cents ? quote.line_discounts : shares_within(quote.line_discounts, applied_cents);
  return d;
}

Status order_lines_validate(const std::vector<NewOrderItemInput>& lines) {
  for (const auto& line : lines) {
    if (line.qty < 1 || line.qty > kMaxLineQty)
      return fail("kalem adedi 1-9999 araliginda olmali: {}", quote_for_log(line.name));
    // NaN fails every comparison, so it fails here too; −0 passes.
    if (!(line.unit_price >= 0 && line.unit_price <= kMaxUnitPrice))
      return fail("kalem fiyati gecersiz: {}", quote_for_log(line.name));
    for (const auto& m : line.modifiers) {
      // A modifier may lower the price, so its size is bounded in both directions; NaN needs its
      // own test because it would pass the comparison.
      if (!std::isfinite(m.price_delta) || std::abs(m.price_delta) > kMaxModifierPrice) {
        return fail("kalem ek-secim fiyati gecersiz: {}", quote_for_log(line.name));
      }
    }
    for (const auto& m : line.modifiers) {
      if (m.qty < 0 || m.qty > kMaxModifierQty)
        return fail("kalem ek-secim adedi gecersiz: {}", quote_for_log(line.name));
    }
    // Parts that are each within bounds can still make a bad line, such as a price of 10 with a
    // modifier of -15, so the total is checked as well.
    const double total = order_line_total(line.modifiers, line.qty, line.unit_price);
    if (!std::isfinite(total)) return fail("kalem satir toplami gecersiz (tasma): {}", quote_for_log(line.name));
    if (total < 0) return fail("kalem satir toplami negatif olamaz: {}", quote_for_log(line.name));
  }
  return {};
}

Status order_items_ensure_available(db::Db& db, const std::vector<NewOrderItemInput>& lines) {
  // Every line off sale is named at once, so that the cashier takes them all out in one go.
  std::vector<std::string> off_sale;
  for (const auto& line : lines) {
    if (!line.menu_item_id) continue;
    auto available =
        TRY(db.query_value<std::int64_t>("SELECT is_available FROM menu_items WHERE id = ?1", *line.menu_item_id));
    // A deleted item is no longer on the menu: it is sold no more than one taken off sale.
    if (available && *available != 0) continue;
    std::string name = quote_for_log(line.name);
    // Two lines of the same name are listed once, in the order they were sent.
    if (std::ranges::find(off_sale, name) == off_sale.end()) off_sale.push_back(std::move(name));
  }
  if (!off_sale.empty()) {
    return fail("Ürün şu an satışta değil (taslak/stok dışı/silinmiş): {}", fmt::join(off_sale, ", "));
  }
  // A line's own business goes into the reports and to the cloud when no menu item decides it: it must be one
  // of the device's businesses (0 or below means none).
  for (const auto& line : lines) {
    if (line.business_id && *line.business_id > 0) TRY(ensure_row_exists(db, RowKind::business, *line.business_id));
  }
  return {};
}

// The sales counted are those since the current day opened, and without an open day nothing is
// limited. With a limit of 10 and 7 sold, two lines of 2 give 9, which passes, and then 11, which
// is refused with 1 left.
Status order_daily_limit_check(db::Db& db, const std::vector<NewOrderItemInput>& lines) {
  auto opened_at = TRY(day_current_opened_at(db));
  if (!opened_at) return {};
  std::map<std::int64_t, std::int64_t> counted;  // earlier lines of this order, per item
  for (const auto& line : lines) {
    if (!line.menu_item_id) continue;
    const std::int64_t item = *line.menu_item_id;
    auto limit =
        TRY(db.query_value<std::optional<std::int64_t>>("SELECT daily_qty_limit FROM menu_items WHERE id = ?1", item));
    // The outer optional is empty for an unknown item and the inner one for an item without a
    // limit; both pass. A limit of 0 is a limit and refuses every quantity.
    if (!limit || !*limit) continue;
    const std::int64_t max_qty = **limit;
    auto sold = TRY(db.query_value<std::int64_t>(
                        "SELECT COALESCE(SUM(oi.qty), 0) FROM order_items oi JOIN orders o ON o.local_id = "
                        "oi.order_local_id WHERE oi.menu_item_id = ?1 AND o.status != 'void' AND o.created_at >= ?2",
                        item, *opened_at))
                    .value_or(0);
    // Lines of this order are not stored yet, so the query above cannot see them; this running
    // count stands in for them.
    std::int64_t& before = counted[item];
    // Saturating sums stay at the largest value instead of wrapping round to a negative one that
    // would pass the limit.
    if (i64_add_saturating(i64_add_saturating(sold, before), line.qty) > max_qty) {
      const std::int64_t left =
          std::max<std::int64_t>(0, kurus_sub_saturating(kurus_sub_saturating(max_qty, sold), before));
      return fail("gunluk satis limiti doldu (urun {}: kalan {})", item, left);
    }
    before = i64_add_saturating(before, line.qty);
  }
  return {};
}

Result<std::int64_t> session_tenant_id_get(db::Db& db, std::int64_t check_id) {
  auto tenant = TRY(db.query_value<std::int64_t>("SELECT tenant_id FROM sessions WHERE local_id = ?1", check_id));
  if (!tenant) return fail(row_not_found(RowKind::check, check_id));
  return *tenant;
}

Result<OrderCreated> order_create(db::Db& db, const SendOrderInput& input,
                                  std::optional<std::string_view> client_request_id,
                                  std::span<const std::int64_t> sold_lines) {
  std::optional<std::string_view> request_key;
  // An empty key counts as none, both for the lookup and in the stored row, so orders sent without
  // a key do not pass for repeats of one another.
  if (client_request_id && !client_request_id->empty()) request_key = client_request_id;
  // Comes before every guard: a repeated request gets its first order back, marked as not created,
  // even if the check has closed since.
  if (auto existing = TRY(order_by_request_key(db, request_key, RequestKind::table_order)))
    return OrderCreated{*existing, false};

  const Session check = TRY(session_get(db, input.session_id));
  if (check.status != "open") return fail("adisyon acik degil (kapali adisyona siparis eklenemez)");
  const auto& lines = input.items;
  if (lines.empty()) return fail("bos siparis gonderilemez");
  // `sold_lines[i]` is the stored line that `lines[i]` comes from, hence the equal lengths.
  // Carried lines were sold already, so neither an item since taken off sale nor a used-up daily
  // limit may stop them.
  const bool carried = !sold_lines.empty();
  if (carried && sold_lines.size() != lines.size()) return fail("tasinan kalemler eslesmiyor");
  TRY(order_lines_validate(lines));
  if (!carried) TRY(order_items_ensure_available(db, lines));
  TRY(ensure_day_open(db));
  TRY(ensure_cashier_logged_in(db));
  if (!carried) TRY(order_daily_limit_check(db, lines));

  const std::int64_t tenant = TRY(session_tenant_id_get(db, check.local_id));
  const std::int64_t number = TRY(next_order_no_in_tx(db, tenant));
  const std::string reference = order_local_ref_format(TRY(device_prefix_get(db)), number);
  const std::string created_at = now_store();
  double sum = 0;
  for (const auto& line : lines) sum += order_line_total(line.modifiers, line.qty, line.unit_price);
  const double subtotal = round2(sum);
  const std::string uid = new_uuid_string();
  const std::optional<std::int64_t> staff_id = active_staff_id_get(db);

  OrderDiscount discount;
  // A coupon rules out a campaign: the quote is not even asked for.
  if (input.coupon) {
    discount = order_discount_from_coupon(*input.coupon, subtotal);
  } else if (auto quote = TRY(campaign_quote(db, lines, true, check.local_id))) {
    discount = order_discount_from_quote(*quote, subtotal);
  }
  const double total = round2(subtotal - discount.applied);

  // `discount.applied` is bound twice, as the discount's value and as the amount applied.
  TRY(
      db.run("INSERT INTO orders(tenant_id, session_local_id, table_id, local_order_no, local_order_ref, status, "
             "source, subtotal, total, currency, customer_note, created_at, uid, staff_id, discount_type, "
             "discount_value, discount_applied, campaign_id, campaign_name, client_request_id) VALUES(?1, ?2, ?3, ?4, "
             "?5, 'sent', 'pos', ?6, ?7, 'TRY', ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
             tenant, check.local_id, check.table_id, number, reference, subtotal, total, input.customer_note,
             created_at, uid, staff_id, discount.type, discount.applied, discount.applied, discount.campaign_id,
             discount.campaign_name, request_key));
  // Must be read before the lines are inserted, since each insert moves the connection's last row
  // id.
  const std::int64_t order_id = db.last_insert_rowid();

  const auto route = carried ? std::vector<std::optional<std::int64_t>>{} : order_lines_business_route(db, lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (carried) {
      TRY(order_item_carry(db, order_id, sold_lines[i], lines[i], share_of_line(discount.shares, i)));
      continue;
    }
    // Lines past the end of the route go in without a routed business.
    const std::optional<std::int64_t> business = i < route.size() ? route[i] : std::nullopt;
    TRY(order_item_insert(db, order_id, lines[i], share_of_line(discount.shares, i), business));
  }
  // A coupon names no lines: it falls on them in proportion.
  TRY(order_discount_shares_sync(db, order_id));

  // Reads the lines back from the store, so it must follow the loop. A line that already keeps its
  // stock use is booked by that, and one that keeps none by the live recipes.
  TRY(order_lines_sell(db, order_id, uid));
  return OrderCreated{order_id, true};
}

}  // namespace morvika::pos
