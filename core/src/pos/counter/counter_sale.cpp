/*
 * Prices a cart and then stores it as a counter order. Pricing runs the checks and fixes every
 * amount, the business day and the creation time in a PricedCounterSale; the save writes these as
 * they are and checks none of them again. Both calls must get the same input with its lines in the
 * same order, because campaign shares are tied to lines by position. The request look-up finds an
 * order saved earlier for a request; the save only stores the request id and does not look for
 * one.
 */
#include "pos/counter/counter_sale.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "pos/accounts/ar_store.hpp"
#include "pos/business/routing.hpp"
#include "pos/campaign/campaign.hpp"
#include "pos/counter/counter_method.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/orders/counter_void.hpp"
#include "pos/orders/discount_shares.hpp"
#include "pos/orders/line_stock.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/orders/order_items.hpp"
#include "pos/orders/order_numbering.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/tenant.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::array<std::string_view, 5> kSaleMethods = {kPayCash, kPayCard, kPayMealCard, kPaySplit, kPayAccount};
// Both texts are stored on the order as its discount type, so changing one would split old rows
// from new ones.
constexpr std::string_view kCouponDiscount = "coupon";
constexpr std::string_view kCampaignDiscount = "kampanya";
// Only this exact value of `counter_pay_mode` makes sales pay-later.
constexpr std::string_view kPayLater = "pay_later";

// The discount of the sale and where it came from; the first source that gives one wins.
Status price_discount(db::Db& db, const CreateOrderInput& in, CounterSalePricing& p) {
  // Needed before the campaign is considered: a typed discount that comes to nothing still lets
  // the campaign in. A coupon ignores it.
  const double manual = discount_amount(in.discount_type, in.discount_value, p.subtotal);
  if (in.coupon) {
    // The cloud validated the coupon; it is held within the subtotal only.
    const double amount = round2(static_cast<double>(in.coupon->discount_cents) / 100.0);
    // A coupon of 5000 kuruş on a subtotal of 30.00 gives 50.00 and is held to 30.00; a negative
    // one gives 0. The value stored is the held amount too, not the coupon's face value.
    p.discount_applied = std::max(std::min(amount, p.subtotal), 0.0);
    p.discount_type = std::string(kCouponDiscount);
    p.discount_value = p.discount_applied;
    p.campaign_id = in.coupon->campaign_id;
    p.campaign_name = in.coupon->campaign_name;
    return {};
  }
  if (manual <= 0) {
    // A quote that fails ends the sale. No quote falls through to the lines below, which keep the
    // input's own type and value.
    if (auto quote = TRY(campaign_quote(db, in.items, false, std::nullopt))) {
      OrderDiscount d = order_discount_from_quote(*quote, p.subtotal);
      p.discount_applied = d.applied;
      p.discount_type = std::string(kCampaignDiscount);
      p.discount_value = d.applied;
      p.campaign_id = d.campaign_id;
      p.campaign_name = d.campaign_name;
      p.line_discount_shares = std::move(d.shares);
      return {};
    }
  }
  p.discount_applied = manual;
  p.discount_type = in.discount_type;
  p.discount_value = in.discount_value.value_or(0);
  return {};
}

// `line` is the position in the cart. A line the campaign did not touch has no entry and gets 0,
// as does each line when the discount is a coupon or a typed one.
std::int64_t share_of_line(const std::vector<LineShare>& shares, std::size_t line) {
  auto it = std::ranges::find_if(shares, [&](const LineShare& s) { return s.line == line; });
  return it == shares.end() ? 0 : it->cents;
}

}  // namespace

Result<PricedCounterSale> counter_sale_price(db::Db& db, const CreateOrderInput& in, const PinCheck& approver_pin) {
  const std::string& method = in.payment_method;
  if (std::ranges::find(kSaleMethods, method) == kSaleMethods.end()) {
    return fail("gecersiz odeme yontemi: {}", quote_for_log(method));
  }
  const bool on_account = method == kPayAccount;
  if (on_account && !in.account_id) return fail("cari hesap seçilmedi");
  TRY(order_lines_validate(in.items));
  TRY(order_items_ensure_available(db, in.items));
  TRY(ensure_day_open(db));
  TRY(ensure_cashier_logged_in(db));

  PricedCounterSale sale;
  // Day and time are taken once and carried to the save, so the queue number, the order row and
  // the fiscal event agree even when midnight passes between the two calls.
  sale.day = business_date_current(db);
  sale.created_at = now_store();
  CounterSalePricing& p = sale.pricing;
  double sum = 0;
  for (const auto& line : in.items) sum += order_line_total(line.modifiers, line.qty, line.unit_price);
  p.subtotal = round2(sum);
  TRY(price_discount(db, in, p));

  // Coupons and campaigns come from the cloud's rules; only what the cashier typed is held to the limit.
  const bool typed = p.discount_type != kCampaignDiscount && p.discount_type != kCouponDiscount;
  // A sale without a discount type also counts as typed, so the amount check is what leaves it
  // out. The subtotal check keeps zero out of the division below.
  if (typed && p.discount_applied > 0 && p.subtotal > 0) {
    // 15.00 off a subtotal of 60.00 asks for 25 percent; a discount larger than the subtotal asks
    // for 100.
    const double percent = std::min(p.discount_applied / p.subtotal * 100.0, 100.0);
    p.approved_by_staff_id = TRY(ensure_discount_within_limit(db, approver_pin, percent));
  }

  // Cash rounding comes after the discount and before the split, so the split is computed against
  // the total the guest really pays.
  p.total = counter_total_for_method(db, round2(p.subtotal - p.discount_applied), method);
  // An account sale takes no money now: its cash, card and meal-card amounts stay 0, and so it
  // needs no meal-card provider.
  if (!on_account) {
    PaymentSplit split =
        TRY(payment_split_compute(method, in.cash_amount, in.card_amount, in.meal_card_amount, p.total, in.items));
    p.cash_amount = split.cash;
    p.card_amount = split.card;
    p.meal_amount = split.meal_card;
  }
  p.payment_method = payment_method_normalize(method, p.cash_amount, p.card_amount, p.meal_amount);

  // A provider of blanks counts as none, so the check below refuses it when a meal card pays a
  // part.
  if (in.meal_card_provider) {
    std::string_view provider = trim_ws(*in.meal_card_provider);
    if (!provider.empty()) p.meal_card_provider = std::string(provider);
  }
  if (p.meal_amount > 0) {
    p.meal_card_amount = p.meal_amount;
    if (!p.meal_card_provider) return fail("yemek karti saglayicisi gerekli");
  }
  // An account id sent with another payment method is dropped here. The save charges an account
  // whenever this field is set.
  if (on_account) p.account_id = in.account_id;
  return sale;
}

Result<std::optional<std::int64_t>> counter_sale_find_request(db::Db& db,
                                                              const std::optional<std::string>& client_request_id) {
  // No id is answered without reading the database; an empty one is left to order_by_request_key.
  if (!client_request_id) return std::optional<std::int64_t>{};
  return order_by_request_key(db, *client_request_id, RequestKind::counter_sale);
}

Result<std::int64_t> counter_sale_save(db::Db& db, const CreateOrderInput& in, const PricedCounterSale& sale,
                                       std::string_view create_key) {
  const CounterSalePricing& p = sale.pricing;
  const std::int64_t tenant = tenant_id_get(db).value_or(0);
  const std::int64_t number = TRY(next_order_no(db, tenant));
  const std::string reference = order_local_ref_format(TRY(device_prefix_get(db)), number);

  auto tx = TRY(db.begin());
  // Taken inside the transaction, unlike the local order number, so it stands or falls with the
  // order.
  const std::int64_t queue_no = TRY(queue_no_take(db, sale.day));
  const std::string_view source = in.delivery && !delivery_is_empty(*in.delivery) ? "paket" : "counter";
  std::optional<std::string> customer_name;
  if (std::string_view name = trim_ws(in.customer_name); !name.empty()) customer_name = std::string(name);
  std::optional<std::string_view> request_id;
  // An empty id is stored as NULL, like a missing one, so that blank ids do not look like one
  // shared request.
  if (in.client_request_id && !in.client_request_id->empty()) request_id = *in.client_request_id;
  const std::string uid = new_uuid_string();
  const std::optional<std::int64_t> staff_id = active_staff_id_get(db);

  // The numbered parameters follow the column order, with literals between them. A parameter added
  // in the middle shifts each number after it and the argument list below.
  TRY(db.run(
      "INSERT INTO orders(tenant_id, session_local_id, table_id, local_order_no, local_order_ref, status, source, "
      "subtotal, total, currency, customer_note, created_at, customer_name, payment_method, queue_status, day, "
      "queue_no, cash_amount, card_amount, discount_type, discount_value, discount_applied, uid, staff_id, "
      "delivery_json, meal_card_amount, meal_card_provider, ar_account_id, campaign_id, campaign_name, "
      "client_request_id, approved_by_staff_id, create_idem_key) VALUES(0, 0, 0, ?1, ?2, 'sent', ?3, ?4, ?5, 'TRY', "
      "NULL, ?6, ?7, ?8, 'beklemede', ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, "
      "?25, ?26)",
      number, reference, source, p.subtotal, p.total, sale.created_at, customer_name, p.payment_method, sale.day,
      queue_no, p.cash_amount, p.card_amount, p.discount_type, p.discount_value, p.discount_applied, uid, staff_id,
      delivery_to_json(in.delivery), p.meal_card_amount, p.meal_card_provider, p.account_id, p.campaign_id,
      p.campaign_name, request_id, p.approved_by_staff_id, create_key));
  // Read before the account charge and the lines add rows of their own, which could change the
  // last row id.
  const std::int64_t order_id = db.last_insert_rowid();

  // An account sale is not pay-later, whatever the mode says: its charge is the payment. The mode
  // is read now, not when the sale was priced.
  const bool pay_later = !p.account_id && meta_get(db, "counter_pay_mode") == kPayLater;
  if (p.account_id) {
    // The charge's uid is derived from `create_key`, so the same key names the same charge.
    TRY(ar_debit_order_keyed(db, *p.account_id, order_id, ar_counter_debit_uid(create_key), p.total,
                             fmt::format("Tezgah satış {}", reference)));
  } else if (pay_later) {
    TRY(db.run("UPDATE orders SET payment_status = 'unpaid' WHERE local_id = ?1", order_id));
  }

  const auto route = order_lines_business_route(db, in.items);
  for (std::size_t i = 0; i < in.items.size(); ++i) {
    // Routes match the cart by position; a line beyond the end of the list is stored without a
    // business.
    const std::optional<std::int64_t> business = i < route.size() ? route[i] : std::nullopt;
    TRY(order_item_insert(db, order_id, in.items[i], share_of_line(p.line_discount_shares, i), business));
  }
  // A coupon or a typed discount names no lines: it falls on them in proportion.
  TRY(order_discount_shares_sync(db, order_id));
  // Gets the order's id and uid but no lines, so the line rows must be stored before this step.
  TRY(order_lines_sell(db, order_id, uid));
  // A pay-later order sells when its money comes in: its collection records the sale.
  if (!pay_later) TRY(counter_sale_fiscal_record(db, order_id, sale.created_at));
  TRY(tx.commit());
  return order_id;
}

}  // namespace morvika::pos
