/*
 * Turns a chosen payment method into an order's payment columns, stores them, and records the
 * fiscal events that go with a sale, its amendment and its voiding. A choice becomes columns in
 * counter_payment_columns; counter_payment_rebook then takes the old and new columns through the
 * write, the correction of held money, the amendment event and the audit row. The event functions
 * read the order back from the database, so whatever they are to report has to be written first.
 * No function here opens a transaction: the steps of a rebooking stand or fall together only
 * inside the caller's.
 */
#include "pos/counter/counter_method.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pos/fiscal/fiscal_events.hpp"
#include "pos/orders/sale_corrections.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/record.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// A method missing from this list is refused before any split is computed.
constexpr std::array<std::string_view, 4> kChoiceMethods = {kPayCash, kPayCard, kPayMealCard, kPaySplit};

// Amounts as whole kuruş: what was stored and what a new share gives compare equal when they are the same money.
bool same_kurus(double a, double b) {
  // Scaling to kuruş can land just below the whole number, so it is rounded again: 0.29 * 100.0
  // gives 28.999999999999996, which llround brings to 29.
  return std::llround(round2(a) * 100.0) == std::llround(round2(b) * 100.0);
}

// JSON has no NaN or infinity, so an amount that is not finite is written as null.
Json number_or_null(double v) {
  return std::isfinite(v) ? Json(v) : Json(nullptr);
}

}  // namespace

double counter_total_for_method(db::Db& db, double total, std::string_view method) {
  if (method != kPayCash) return total;
  auto step = parse_opt_f64(meta_get(db, "cash_rounding"));
  // A setting that gives no number, or a step of 0 or less, leaves the total as it came, so
  // cash_round is not reached with a step it cannot round to.
  return step && *step > 0 ? cash_round(total, *step) : total;
}

Status counter_choice_method_check(std::string_view method) {
  if (std::ranges::find(kChoiceMethods, method) == kChoiceMethods.end()) {
    return fail("gecersiz odeme yontemi: {}", quote_for_log(method));
  }
  return {};
}

Result<CounterPaymentColumns> counter_payment_columns(const CounterPaymentChoice& choice, double total) {
  TRY(counter_choice_method_check(choice.method));
  // No lines: a split after the sale is given by its amounts, never by the lines' own methods.
  const std::vector<NewOrderItemInput> no_lines;
  const PaymentSplit split = TRY(payment_split_compute(choice.method, choice.cash_amount, choice.card_amount,
                                                       choice.meal_card_amount, total, no_lines));
  CounterPaymentColumns c;
  // The method is named from the shares the split came to, not from the amounts the page sent, so
  // the stored method and the stored amounts agree.
  c.payment_method = payment_method_normalize(choice.method, split.cash, split.card, split.meal_card);
  c.total = round2(total);
  c.cash_amount = split.cash;
  c.card_amount = split.card;
  // Without a meal-card share both optional fields stay empty, even if the page sent a provider,
  // while cash and card are stored as plain numbers, 0 included.
  if (split.meal_card > 0) {
    if (choice.meal_card_provider)
      c.meal_card_provider = trimmed_nonblank(std::string_view(*choice.meal_card_provider));
    // One test covers both a provider that was not given and one that is blank after trimming.
    if (!c.meal_card_provider) return fail("yemek karti saglayicisi gerekli");
    c.meal_card_amount = split.meal_card;
  }
  return c;
}

// A NULL method reads as an empty text and NULL cash or card as 0, but the meal-card fields stay
// optional, so writing these columns back keeps their NULLs.
Result<CounterPaymentColumns> counter_payment_stored(db::Db& db, std::int64_t order_id) {
  auto st =
      TRY(db.query("SELECT COALESCE(payment_method, ''), total, COALESCE(cash_amount, 0), COALESCE(card_amount, 0), "
                   "meal_card_amount, meal_card_provider FROM orders WHERE local_id = ?1",
                   order_id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::order, order_id));
  CounterPaymentColumns c;
  c.payment_method = TRY(columns::text(st, 0));
  c.total = TRY(columns::f64(st, 1));
  c.cash_amount = TRY(columns::f64(st, 2));
  c.card_amount = TRY(columns::f64(st, 3));
  c.meal_card_amount = TRY(columns::opt_f64(st, 4));
  c.meal_card_provider = TRY(columns::opt_text(st, 5));
  return c;
}

// Expects the order to exist: an UPDATE that matches no row is no error in SQL, so a wrong id
// would pass unnoticed here.
Status counter_payment_write(db::Db& db, std::int64_t order_id, const CounterPaymentColumns& c) {
  TRY(db.run(
      "UPDATE orders SET payment_method = ?2, total = ?3, cash_amount = ?4, card_amount = ?5, "
      "meal_card_amount = ?6, meal_card_provider = ?7, updated_rev = updated_rev + 1 WHERE local_id = ?1",
      order_id, c.payment_method, c.total, c.cash_amount, c.card_amount, c.meal_card_amount, c.meal_card_provider));
  return db.run("UPDATE order_items SET pay_method = NULL WHERE order_local_id = ?1", order_id);
}

// Looser than the struct's own ==, which compares doubles exactly: 10.004 and 10.00 are the same
// payment here, 10.01 and 10.00 are not. An empty meal-card amount equals 0, but the providers
// must match exactly.
bool counter_payment_same(const CounterPaymentColumns& a, const CounterPaymentColumns& b) {
  return a.payment_method == b.payment_method && same_kurus(a.total, b.total) &&
         same_kurus(a.cash_amount, b.cash_amount) && same_kurus(a.card_amount, b.card_amount) &&
         same_kurus(a.meal_card_amount.value_or(0), b.meal_card_amount.value_or(0)) &&
         a.meal_card_provider == b.meal_card_provider;
}

Status counter_payment_rebook(db::Db& db, std::int64_t order_id, const CounterRebooking& r) {
  // Read before the write below, which replaces the columns that say how the money was held.
  const CounterHolding held = TRY(counter_holding_get(db, order_id));
  TRY(counter_payment_write(db, order_id, r.next));
  // A paid sale switched moves its money between the ways it is held now, in the shift that switches it.
  TRY(counter_correction_book(db, order_id, held, "payment_method"));
  // The ledger hears of a switch that moves money between the ways it was held, not only of a new total.
  if (!counter_payment_same(r.stored, r.next)) TRY(counter_sale_amend_record(db, order_id, kAmendByMethod, r.stored));
  // An order stored without a method gets no old value in the audit row, rather than an empty
  // text.
  std::optional<std::string_view> old_method;
  if (!r.stored.payment_method.empty()) old_method = r.stored.payment_method;
  TRY(audit_log_insert(db, "change_payment_method", r.reference, order_id, old_method, r.next.payment_method,
                       std::nullopt, std::nullopt));
  return {};
}

Status counter_sale_fiscal_record(db::Db& db, std::int64_t order_id, std::string_view at) {
  auto st =
      TRY(db.query("SELECT source, local_order_ref, queue_no, customer_name, COALESCE(payment_method, ''), subtotal, "
                   "total, COALESCE(cash_amount, 0), COALESCE(card_amount, 0), COALESCE(meal_card_amount, 0), "
                   "meal_card_provider, COALESCE(discount_applied, 0), staff_id FROM orders WHERE local_id = ?1",
                   order_id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::order, order_id));
  const std::int64_t ids[] = {order_id};
  Json payload = Json::object();
  payload["kind"] = "sale";
  payload["source"] = TRY(columns::text(st, 0));
  payload["order_ref"] = TRY(columns::text(st, 1));
  payload["queue_no"] = write_sorted(TRY(columns::opt_i64(st, 2)));
  payload["customer_name"] = write_sorted(TRY(columns::opt_text(st, 3)));
  payload["payment_method"] = TRY(columns::text(st, 4));
  payload["subtotal"] = TRY(columns::f64(st, 5));
  payload["total"] = TRY(columns::f64(st, 6));
  payload["cash_amount"] = TRY(columns::f64(st, 7));
  payload["card_amount"] = TRY(columns::f64(st, 8));
  payload["meal_card_amount"] = TRY(columns::f64(st, 9));
  payload["meal_card_provider"] = write_sorted(TRY(columns::opt_text(st, 10)));
  payload["discount_applied"] = TRY(columns::f64(st, 11));
  payload["staff_id"] = write_sorted(TRY(columns::opt_i64(st, 12)));
  // The time of the sale event is the caller's, not the order's own creation time: a collection
  // passes the same instant it stores as paid_at.
  payload["created_at"] = std::string(at);
  payload["lines"] = write_sorted(TRY(fiscal_lines_by_vat_rate(db, ids)));
  TRY(fiscal_events_record(db, "sale", order_id, payload));
  return {};
}

namespace {

// The common shape of a payment in the events. An amendment holds the current payment at its top
// level and the earlier one under "previous", with the same keys in both.
Json payment_json(const CounterPaymentColumns& c) {
  Json out = Json::object();
  out["payment_method"] = c.payment_method;
  out["total"] = number_or_null(c.total);
  out["cash_amount"] = number_or_null(c.cash_amount);
  out["card_amount"] = number_or_null(c.card_amount);
  out["meal_card_amount"] = number_or_null(c.meal_card_amount.value_or(0));
  out["meal_card_provider"] = write_sorted(c.meal_card_provider);
  return out;
}

// Whether a sale of the order stands recorded in the ledger: a pay-later order's sale is recorded when it is
// collected, with what it is collected for, so until then there is none to amend or void.
Result<bool> sale_recorded(db::Db& db, std::int64_t order_id) {
  // SQL's IS gives true or false even for a NULL status, so an order without a payment status
  // counts as recorded. So does an id with no row, which lets the callers go on to their own query
  // and fail with the not-found error.
  auto unpaid =
      TRY(db.query_value<bool>("SELECT payment_status IS 'unpaid' FROM orders WHERE local_id = ?1", order_id));
  return !unpaid.value_or(false);
}

}  // namespace

Status counter_sale_amend_record(db::Db& db, std::int64_t order_id, std::string_view change,
                                 const CounterPaymentColumns& previous) {
  // A collection has to mark the order paid before it calls this, or the amendment is skipped as
  // belonging to a sale still to be recorded.
  if (!TRY(sale_recorded(db, order_id))) return {};
  auto st = TRY(db.query("SELECT subtotal, COALESCE(discount_applied, 0) FROM orders WHERE local_id = ?1", order_id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::order, order_id));
  const double subtotal = TRY(columns::f64(st, 0));
  const double discount_applied = TRY(columns::f64(st, 1));
  // Read from the row, so the new columns must be written by now; `previous` has to come from the
  // caller because the write has replaced it.
  const CounterPaymentColumns now = TRY(counter_payment_stored(db, order_id));
  Json payload = payment_json(now);
  payload["amended_at"] = now_store();
  payload["change"] = std::string(change);
  payload["discount_applied"] = number_or_null(discount_applied);
  payload["kind"] = "sale_amend";
  payload["order_local_id"] = order_id;
  payload["previous"] = payment_json(previous);
  payload["staff_id"] = write_sorted(active_staff_id_get(db));
  payload["subtotal"] = number_or_null(subtotal);
  TRY(fiscal_order_restate_record(db, "sale_amend", order_id, payload));
  return {};
}

Status counter_sale_void_record(db::Db& db, std::int64_t order_id, std::optional<std::string_view> reason,
                                std::optional<std::int64_t> approver) {
  if (!TRY(sale_recorded(db, order_id))) return {};
  auto st = TRY(db.query("SELECT source, local_order_ref, queue_no, subtotal, COALESCE(discount_applied, 0) FROM "
                         "orders WHERE local_id = ?1",
                         order_id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::order, order_id));
  // The payment voided is the one stored at this moment, with any earlier switch of method already
  // in it.
  Json payload = payment_json(TRY(counter_payment_stored(db, order_id)));
  payload["source"] = TRY(columns::text(st, 0));
  payload["order_ref"] = TRY(columns::text(st, 1));
  payload["queue_no"] = write_sorted(TRY(columns::opt_i64(st, 2)));
  payload["subtotal"] = number_or_null(TRY(columns::f64(st, 3)));
  payload["discount_applied"] = number_or_null(TRY(columns::f64(st, 4)));
  payload["kind"] = "void_sale";
  payload["order_local_id"] = order_id;
  payload["reason"] = write_sorted(reason ? std::optional<std::string>(std::string(*reason)) : std::nullopt);
  payload["approved_by"] = write_sorted(approver);
  payload["staff_id"] = write_sorted(active_staff_id_get(db));
  payload["voided_at"] = now_store();
  TRY(fiscal_order_restate_record(db, "void_sale", order_id, payload));
  return {};
}

}  // namespace morvika::pos
