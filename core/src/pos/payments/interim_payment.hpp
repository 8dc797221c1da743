// Interim payments ("ara tahsilat"): a guest pays part of an open check before it is closed. Each payment
// is one row of the check's payments; the one that covers what is still due closes the check in the same
// call with the one-method close, and a check paid with more than one method is then marked "parcali".
// Also the probe the checkout asks before a card is charged: was an equal payment taken moments ago?
//
// Everything runs on the caller's locked connection. The payment opens its own transaction (and the close
// another after it): call it outside one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One payment as the checkout sends it. The optional texts are trimmed; blank counts as not given.
struct InterimPaymentInput {
  std::int64_t session_id = 0;
  std::string method;  // "nakit", "kart" or "meal_card", exactly
  double amount = 0;   // lira; rounded to kuruş and held to what is still due
  std::optional<std::string> meal_card_provider;
  std::optional<std::string> txn_ref;
  std::optional<std::string> slip_no;
  std::optional<std::string> last4;
  std::optional<std::string> idem_uid;  // the page's key: the same key never records twice
};

struct InterimPaymentOutcome {
  SessionPaymentStatus status;  // the check's state afterwards
  // The key was already recorded on this check: nothing was written and no guard ran.
  bool replay = false;
};

// Records the payment and, when it covers the check, closes the check. Refusals, first one wins: a key of
// another check's payment, an unknown check, a check not open, a guest paying the table by QR (a lock
// younger than 600 s; no override), no open day, no cashier, an amount that is not a positive number, a
// method other than the three, a meal card without provider, an amount above what is due by more than
// half a kuruş. Nothing is written by a refusal except the first-seen time of a QR lock. A failed close
// leaves the payment recorded and the check open; the close's error is answered.
Result<InterimPaymentOutcome> session_payment_add(db::Db& db, const InterimPaymentInput& input);

// Whether a payment's repeatable key is already recorded on this check (a repeat: nothing is to be
// written); a key that stands on another check's payment is refused with "idem_uid başka bir oturuma ait
// (beklenen {check}, kayıtlı {other}) — uid yeniden kullanılamaz".
Result<bool> session_payment_key_seen(db::Db& db, std::int64_t session_id, std::string_view idem_uid);

// Whether the check has a payment of exactly `method` whose amount is within half a kuruş of `amount`, taken
// at most `window_seconds` whole seconds ago (a time in the future or one that does not parse never
// matches). Every row counts, "online" and merged ones too.
Result<bool> session_duplicate_charge(db::Db& db, std::int64_t session_id, std::string_view method, double amount,
                                      std::int64_t window_seconds);

}  // namespace morvika::pos
