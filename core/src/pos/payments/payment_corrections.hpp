// Corrections of a check's payments: the method of a check closed with the wrong one (only on the day it
// was closed and while its close has not reached the cloud), and giving back part of an interim payment on
// a check still open. Both need a manager, except a correction to the method the check already has, which
// changes nothing and only lets the caller replace the close row.
//
// Everything runs on the caller's locked connection; each function opens its own transaction where it
// writes, so call them outside one. The caller refuses the method correction while a sync cycle runs and
// replaces the check's unsent close row afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/session.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct PaymentMethodChange {
  Session check;         // as it stands afterwards (as loaded, when nothing changed)
  bool changed = false;  // false: the check already had the method and no provider was given
};

// Rewrites the one payment row and the check's method (the cash rounding applied or taken back), with a
// "change_payment" audit row, in one transaction. Refusals, first one wins: no unsent close row (the close
// reached the cloud), an unknown check, a check not closed, no open day, no close time, a close before the
// open day began, a method other than "nakit", "kart" and "meal_card", a meal card without provider, a
// check with an account, online, several or no payment rows, and the manager's approval.
Result<PaymentMethodChange> session_payment_method_change(db::Db& db, std::int64_t session_id,
                                                          std::string_view new_method,
                                                          const std::optional<std::string>& meal_card_provider,
                                                          const PinCheck& approver_pin);

// Gives back `amount` lira of what the open check took in `method` as a negative payment row, never more
// than the net taken in that method, with a "refund_session_payment" audit row; always with a manager's
// approval. No outbox row: the check's close carries it.
Result<SessionPaymentStatus> session_payment_refund(db::Db& db, std::int64_t session_id, double amount,
                                                    std::string_view method, std::string_view reason,
                                                    const PinCheck& approver_pin);

}  // namespace morvika::pos
