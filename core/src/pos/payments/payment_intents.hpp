// Card payment intents: a card payment of a check ("session") or of the counter cart ("counter") taken on
// the card terminals of several businesses, one leg per business, each leg confirmed by the staff once that
// terminal has charged its share. At most one intent per scope and check is meant to be pending: opening
// again with the same legs reuses it (with the confirmations already made), opening with changed legs
// cancels it and starts a new one. A confirmation, its withdrawal and the completion each change a leg or
// the intent and the intent's time together, in one transaction.
//
// Every function runs on the caller's locked connection. `payment_intent_open`, `payment_intent_confirm`,
// `payment_intent_unconfirm` and `payment_intent_complete` open their own transaction and must be called
// outside one; the others open none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "pos/alloc/alloc.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/order_lines.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::string_view kIntentScopeSession = "session";
inline constexpr std::string_view kIntentScopeCounter = "counter";

// One business's share, as the open commands compute it: (business id, kuruş), in terminal order.
using IntentLegs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// What an intent was opened for: "kart" followed by "|{business}:{kuruş}" per leg in the given order.
std::string payment_intent_fingerprint(const IntentLegs& legs);

// The pending intent of the scope and check when it was opened for the same legs (returned untouched);
// otherwise that one is cancelled (and stays cancelled whatever follows) and a new one with these legs is
// written and returned. No legs: "ödeme bacağı yok (kart tutarı sıfır?)"; two legs of one business fail
// the unique index and write nothing.
Result<PaymentIntent> payment_intent_open(db::Db& db, std::string_view scope, std::int64_t session_id,
                                          const IntentLegs& legs);

// The newest pending intent of the scope and check (0 for the counter), with its legs; none when there is
// none. An intent whose legs cannot be read is an error, never an intent without legs: "every leg
// confirmed" must not pass for a payment no terminal has charged.
Result<std::optional<PaymentIntent>> payment_intent_find_pending(db::Db& db, std::string_view scope,
                                                                 std::int64_t session_id);

// The intent with this uid and its legs, or none; a failed leg read is an error as above.
Result<std::optional<PaymentIntent>> payment_intent_by_uid(db::Db& db, std::string_view uid);

// Cancels the intent when it is pending; any other intent, or an unknown uid, stays as it is.
Status payment_intent_cancel(db::Db& db, std::string_view uid);

// How the card amount of a check is shared: the check's non-void lines of non-void orders summed per
// business in kuruş, by business (a line without a business counts for business 0). Service charge,
// discounts and QR orders play no part.
Result<Weights> session_intent_weights(db::Db& db, std::int64_t session_id);

// How the card amount of a counter cart is shared: each line's total in kuruş (halves away from zero, held
// at the int64 range, not a number giving 0) for the business that sells it (as routed; else the line's own
// business when above 0; else the default business), one weight per business, by business.
Weights counter_intent_weights(db::Db& db, const std::vector<NewOrderItemInput>& lines);

// Marks the business's leg confirmed by the logged-in cashier now; a leg confirmed before keeps its first
// time and cashier. Refusals: an unknown uid ("ödeme kaydı bulunamadı"), an intent no longer pending ("bu
// ödeme akışı artık açık değil ({status})"), a business without a leg ("bu siparişte {id} numaralı işletme
// yok"). Answers the intent afterwards.
Result<PaymentIntent> payment_intent_confirm(db::Db& db, std::string_view uid, std::int64_t business_id);

// Takes the business's confirmation back (a business without a leg changes nothing). Refusals: an unknown
// uid, an intent no longer pending ("tamamlanmış ödeme geri alınamaz"). Answers the intent afterwards.
Result<PaymentIntent> payment_intent_unconfirm(db::Db& db, std::string_view uid, std::int64_t business_id);

// Binds the finished intent to the order or check it paid. A completed intent is answered as it is (its
// first order stays); a pending one needs every leg, and at least one, confirmed ("tüm işletmelerin POS
// çekimi onaylanmadan sipariş tamamlanamaz"); a cancelled one is refused ("iptal edilmiş ödeme
// tamamlanamaz").
Result<PaymentIntent> payment_intent_complete(db::Db& db, std::string_view uid, std::int64_t order_local_id);

// Row mappers of the reads above: an intent row (columns `id, uid, scope, session_local_id, order_local_id,
// method, status, total_cents, fingerprint, created_at, updated_at`; the fingerprint is not kept) without
// its legs, and the legs of an intent by `sort_order`, then business, with the business's name, short code
// and colour ("Atanmamış", "?", "#888888" for a business that is not on the device). A value of the wrong
// storage class fails the read.
Result<PaymentIntent> payment_intent_from_row(const db::Statement& st);
Result<std::vector<PaymentIntentLeg>> payment_intent_legs_get(db::Db& db, std::int64_t intent_id);

}  // namespace morvika::pos
