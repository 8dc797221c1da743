// Money moved on an account outside a sale: a collection from the customer (a credit that lowers the
// balance) and a manual charge with its reason (a debit that raises it). Each opens its own transaction
// (call it outside one, holding the SharedDb lock): the transaction row, the balance, the outbox row, the
// audit row of a charge and the answer read back commit together or not at all, so an error never stands
// for a stored change and a retry never books the money twice.
//
// The caller runs the cashier-administration guard first; these functions check the rest in their order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// A collection of `amount` lira (checked before the login guard), by `method` "nakit" (needs an open day)
// or "kart", or none; a repeat under the same `idem_uid` for the same account and amount answers the account
// as it stands and writes nothing. Balances may go negative: the customer then has credit.
Result<ArAccount> ar_record_payment(db::Db& db, std::int64_t account_id, double amount,
                                    const std::optional<std::string>& method, const std::optional<std::string>& note,
                                    const std::optional<std::string>& idem_uid);

// A manual charge of `amount` lira with its reason (required), audited as "ar_debit". Never refused for the
// credit limit, and without a key of its own: every accepted call is a new charge.
Result<ArAccount> ar_record_debit(db::Db& db, std::int64_t account_id, double amount,
                                  const std::optional<std::string>& note);

}  // namespace morvika::pos
