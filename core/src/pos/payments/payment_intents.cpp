/*
 * Keeps track of a card payment that is split among several businesses, each charging its own
 * share. An intent holds the total and one leg per business; it starts as pending and ends as
 * completed or cancelled. The weight functions add up what each business sold on a check or in a
 * counter cart, and opening an intent stores the legs the caller passes in. Legs are then
 * confirmed or taken back one by one, and completion is allowed only once they are all confirmed.
 * Those three changes share one helper that reads, judges and writes in a single transaction.
 */
#include "pos/payments/payment_intents.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "pos/business/business.hpp"
#include "pos/business/routing.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/meta.hpp"
#include "util/ids.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// payment_intent_from_row reads these columns by position, so the order here and the indexes there
// must change together.
constexpr std::string_view kIntentSelect =
    "SELECT id, uid, scope, session_local_id, order_local_id, method, status, total_cents, fingerprint, "
    "created_at, updated_at FROM payment_intents";

// The intent the statement is positioned on, with its legs; none when the statement has no row.
Result<std::optional<PaymentIntent>> intent_with_legs(db::Db& db, db::Statement& st) {
  // Takes only the statement's current row, so a query that can match several must choose its own
  // with ORDER BY and LIMIT.
  if (!TRY(st.step())) return std::optional<PaymentIntent>();
  PaymentIntent intent = TRY(payment_intent_from_row(st));
  // A failure to read the legs fails the whole read; an intent is not handed out with legs
  // missing, since confirming and completing are judged by them.
  intent.legs = TRY_CTX(payment_intent_legs_get(db, intent.id),
                        fmt::format("ödeme niyetinin bacakları okunamadı: {}", intent.uid));
  return std::optional<PaymentIntent>(std::move(intent));
}

// Moves the intent's own time when only a leg was written. Callers run it inside the leg's
// transaction, so both are kept or neither.
Status touch_intent(db::Db& db, std::int64_t intent_id) {
  return db.run("UPDATE payment_intents SET updated_at = ?2 WHERE id = ?1", intent_id, now_store());
}

// The only status in which legs may still change and an intent may be completed.
constexpr std::string_view kPending = "pending";

// Reads the intent ("ödeme kaydı bulunamadı" without one), lets `change` refuse it or write, and commits
// what it wrote in one transaction with the read; answers the intent as it then stands ("ödeme kaydı
// okunamadı" when it is gone).
template <class Change>
Result<PaymentIntent> change_intent(db::Db& db, std::string_view uid, Change&& change) {
  {
    // A refusal from `change` returns before the commit, so nothing it wrote is kept.
    auto tx = TRY(db.begin());
    auto intent = TRY(payment_intent_by_uid(db, uid));
    if (!intent) return fail("ödeme kaydı bulunamadı");
    TRY(change(*intent));
    TRY(tx.commit());
  }
  // Read again because the copy given to `change` still shows the old status, times and legs.
  auto after = TRY(payment_intent_by_uid(db, uid));
  if (!after) return fail("ödeme kaydı okunamadı");
  return std::move(*after);
}

}  // namespace

// Turns the legs into a text that can be compared: 5000 kuruş for business 1 and 3000 for business
// 2 give "kart|1:5000|2:3000". The order of the legs counts, so the same shares in another order
// give a different text.
std::string payment_intent_fingerprint(const IntentLegs& legs) {
  std::string out(kPayCard);
  for (const auto& [business, kurus] : legs) fmt::format_to(std::back_inserter(out), "|{}:{}", business, kurus);
  return out;
}

// Expects the column order of kIntentSelect. Index 8, the fingerprint, is skipped because the
// record does not carry it, and the legs are left for the caller to fill.
Result<PaymentIntent> payment_intent_from_row(const db::Statement& st) {
  PaymentIntent p;
  p.id = TRY(columns::i64(st, 0));
  p.uid = TRY(columns::text(st, 1));
  p.scope = TRY(columns::text(st, 2));
  p.session_local_id = TRY(columns::i64(st, 3));
  p.order_local_id = TRY(columns::opt_i64(st, 4));
  p.method = TRY(columns::text(st, 5));
  p.status = TRY(columns::text(st, 6));
  p.total_cents = TRY(columns::i64(st, 7));
  p.created_at = TRY(columns::text(st, 9));
  p.updated_at = TRY(columns::text(st, 10));
  return p;
}

// The LEFT JOIN keeps a leg whose business has no row, with placeholder name, code and colour; an
// inner join would drop it and the legs would no longer add up to the total. Legs come back in the
// order they were opened with.
Result<std::vector<PaymentIntentLeg>> payment_intent_legs_get(db::Db& db, std::int64_t intent_id) {
  auto st =
      TRY(db.query("SELECT l.business_id, COALESCE(b.name, 'Atanmamış'), COALESCE(b.short_code, '?'), "
                   "COALESCE(b.color, '#888888'), l.amount_cents, l.status, l.confirmed_at, l.confirmed_by_staff_id "
                   "FROM payment_intent_legs l LEFT JOIN businesses b ON b.id = l.business_id WHERE l.intent_id = ?1 "
                   "ORDER BY l.sort_order, l.business_id",
                   intent_id));
  std::vector<PaymentIntentLeg> legs;
  while (TRY(st.step())) {
    PaymentIntentLeg leg;
    leg.business_id = TRY(columns::i64(st, 0));
    leg.business_name = TRY(columns::text(st, 1));
    leg.short_code = TRY(columns::text(st, 2));
    leg.color = TRY(columns::text(st, 3));
    leg.amount_cents = TRY(columns::i64(st, 4));
    leg.status = TRY(columns::text(st, 5));
    leg.confirmed_at = TRY(columns::opt_text(st, 6));
    leg.confirmed_by_staff_id = TRY(columns::opt_i64(st, 7));
    legs.push_back(std::move(leg));
  }
  return legs;
}

// Finds the newest pending intent of this scope and session; no match is an empty answer, not an
// error.
Result<std::optional<PaymentIntent>> payment_intent_find_pending(db::Db& db, std::string_view scope,
                                                                 std::int64_t session_id) {
  static const std::string sql = fmt::format(
      "{} WHERE status = 'pending' AND scope = ?1 AND session_local_id = ?2\nORDER BY id DESC LIMIT 1", kIntentSelect);
  auto st = TRY(db.query(sql, scope, session_id));
  return intent_with_legs(db, st);
}

Result<std::optional<PaymentIntent>> payment_intent_by_uid(db::Db& db, std::string_view uid) {
  static const std::string sql = fmt::format("{} WHERE uid = ?1", kIntentSelect);
  auto st = TRY(db.query(sql, uid));
  return intent_with_legs(db, st);
}

// The status condition protects finished intents: for a completed, cancelled or unknown uid no row
// changes and the call still succeeds.
Status payment_intent_cancel(db::Db& db, std::string_view uid) {
  return db.run(
      "UPDATE payment_intents SET status = 'cancelled', updated_at = ?2 WHERE uid = ?1 AND status = 'pending'", uid,
      now_store());
}

// Asking again with the same legs returns the pending intent with the confirmations it already
// has. Different legs cancel it and start a new one with every leg pending: if business 2 goes
// from 3000 to 3500 kuruş, business 1 must be confirmed again too.
Result<PaymentIntent> payment_intent_open(db::Db& db, std::string_view scope, std::int64_t session_id,
                                          const IntentLegs& legs) {
  if (legs.empty()) return fail("ödeme bacağı yok (kart tutarı sıfır?)");
  std::string fingerprint = payment_intent_fingerprint(legs);
  std::int64_t total = 0;
  for (const auto& leg : legs) total += leg.second;

  if (auto pending = TRY(payment_intent_find_pending(db, scope, session_id))) {
    // Fetched separately because the loaded intent does not contain its fingerprint.
    auto stored =
        TRY(db.query_value<std::string>("SELECT fingerprint FROM payment_intents WHERE id = ?1", pending->id));
    if (stored && *stored == fingerprint) return std::move(*pending);
    TRY(payment_intent_cancel(db, pending->uid));
  }

  std::string uid = new_uuid_string();
  {
    auto tx = TRY(db.begin());
    std::string now = now_store();
    TRY(
        db.run("INSERT INTO payment_intents(uid, scope, session_local_id, order_local_id, method, status, total_cents, "
               "fingerprint, created_at, updated_at) VALUES(?1, ?2, ?3, NULL, ?4, 'pending', ?5, ?6, ?7, ?7)",
               uid, scope, session_id, kPayCard, total, fingerprint, now));
    // Must be read before the legs are inserted, because each insert replaces the last row id.
    std::int64_t intent_id = db.last_insert_rowid();
    std::int64_t position = 0;
    for (const auto& [business, kurus] : legs) {
      TRY(db.run(
          "INSERT INTO payment_intent_legs(intent_id, business_id, amount_cents, status, sort_order, confirmed_at, "
          "confirmed_by_staff_id) VALUES(?1, ?2, ?3, 'pending', ?4, NULL, NULL)",
          intent_id, business, kurus, position++));
    }
    TRY(tx.commit());
  }
  // Reading it back gives the caller the legs with business names and colours, in the same form as
  // every other read.
  auto written = TRY(payment_intent_by_uid(db, uid));
  if (!written) return fail("niyet yazılamadı");
  return std::move(*written);
}

// Weighs each business by its lines on the check, leaving out void orders and void items. The sum
// is rounded before the cast, which would otherwise cut a sum such as 1944.9999 down to 1944
// instead of 1945.
Result<Weights> session_intent_weights(db::Db& db, std::int64_t session_id) {
  auto st = TRY(
      db.query("SELECT oi.business_id, CAST(ROUND(SUM(oi.line_total) * 100) AS INTEGER) FROM order_items oi JOIN "
               "orders o ON o.local_id = oi.order_local_id WHERE o.session_local_id = ?1 AND o.status != 'void' AND "
               "oi.status != 'void' GROUP BY oi.business_id ORDER BY oi.business_id",
               session_id));
  Weights weights;
  while (TRY(st.step())) {
    // Lines without a business are gathered under id 0.
    weights.emplace_back(TRY(columns::opt_i64(st, 0)).value_or(0), TRY(columns::opt_i64(st, 1)).value_or(0));
  }
  return weights;
}

// Does for an unsaved cart what session_intent_weights does for a stored check, but turns each
// line into kuruş before adding.
Weights counter_intent_weights(db::Db& db, const std::vector<NewOrderItemInput>& lines) {
  const auto routed = order_lines_business_route(db, lines);
  // Looked up at most once, and only when a line has neither a route nor a business of its own.
  std::optional<std::int64_t> fallback;
  std::map<std::int64_t, std::int64_t> per_business;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const NewOrderItemInput& line = lines[i];
    std::int64_t business = 0;
    // The route wins over the line's own business: routed to 3 with business_id 5 counts for 3.
    // Unrouted it counts for 5, and with no id or one of 0 or less for the default. The size test
    // covers a route list shorter than the cart.
    if (i < routed.size() && routed[i]) {
      business = *routed[i];
    } else if (line.business_id && *line.business_id > 0) {
      business = *line.business_id;
    } else {
      if (!fallback) fallback = business_default_id(db);
      business = *fallback;
    }
    const std::int64_t kurus = lira_to_kurus(order_line_total(line.modifiers, line.qty, line.unit_price));
    // A cart of hostile sizes is held at the int64 range rather than wrapping into a negative weight.
    per_business[business] = i64_add_saturating(per_business[business], kurus);
  }
  // The map yields ascending business ids, the order session_intent_weights gets from its ORDER
  // BY.
  return Weights(per_business.begin(), per_business.end());
}

Result<PaymentIntent> payment_intent_confirm(db::Db& db, std::string_view uid, std::int64_t business_id) {
  return change_intent(db, uid, [&](const PaymentIntent& intent) -> Status {
    if (intent.status != kPending) return fail("bu ödeme akışı artık açık değil ({})", intent.status);
    const bool has_leg = std::any_of(intent.legs.begin(), intent.legs.end(),
                                     [&](const PaymentIntentLeg& leg) { return leg.business_id == business_id; });
    // Refused explicitly, because an UPDATE for a business without a leg would match no row and
    // still count as success.
    if (!has_leg) return fail("bu siparişte {} numaralı işletme yok", business_id);
    // A leg already confirmed is left out by the WHERE, so a repeated confirmation keeps the first
    // time and staff member.
    TRY(
        db.run("UPDATE payment_intent_legs SET status = 'confirmed', confirmed_at = ?3, confirmed_by_staff_id = ?4 "
               "WHERE intent_id = ?1 AND business_id = ?2 AND status != 'confirmed'",
               intent.id, business_id, now_store(), active_staff_id_get(db)));
    return touch_intent(db, intent.id);
  });
}

// Puts the leg back to pending and clears who confirmed it and when, so that completion is blocked
// until it is confirmed again.
Result<PaymentIntent> payment_intent_unconfirm(db::Db& db, std::string_view uid, std::int64_t business_id) {
  return change_intent(db, uid, [&](const PaymentIntent& intent) -> Status {
    if (intent.status != kPending) return fail("tamamlanmış ödeme geri alınamaz");
    TRY(
        db.run("UPDATE payment_intent_legs SET status = 'pending', confirmed_at = NULL, confirmed_by_staff_id = NULL "
               "WHERE intent_id = ?1 AND business_id = ?2",
               intent.id, business_id));
    return touch_intent(db, intent.id);
  });
}

Result<PaymentIntent> payment_intent_complete(db::Db& db, std::string_view uid, std::int64_t order_local_id) {
  return change_intent(db, uid, [&](const PaymentIntent& intent) -> Status {
    // A repeated completion is harmless: the first order stays.
    if (intent.status == "completed") return {};
    if (intent.status != kPending) return fail("iptal edilmiş ödeme tamamlanamaz");
    // all_of is true for an empty list, so an intent without legs has to be ruled out separately.
    const bool all_confirmed =
        !intent.legs.empty() && std::all_of(intent.legs.begin(), intent.legs.end(),
                                            [](const PaymentIntentLeg& leg) { return leg.status == "confirmed"; });
    if (!all_confirmed) return fail("tüm işletmelerin POS çekimi onaylanmadan sipariş tamamlanamaz");
    // The intent is bound to what it paid: a counter order, or the check it was opened for.
    TRY(ensure_row_exists(db, intent.scope == kIntentScopeSession ? RowKind::check : RowKind::order, order_local_id));
    // Despite its name, order_local_id receives a check's id when the scope is
    // kIntentScopeSession, so read it together with the scope.
    return db.run("UPDATE payment_intents SET status = 'completed', order_local_id = ?2, updated_at = ?3 WHERE id = ?1",
                  intent.id, order_local_id, now_store());
  });
}

}  // namespace morvika::pos
