// The host's seeds for the back-office pages: customer accounts with a statement of any length, and a
// cashier's login moved back in time (a manager whose login has gone stale must give a PIN again). Test
// tooling only; each runs on the locked connection.
#pragma once

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::bridge {

// [{"name", "phone"?, "note"?, "credit_limit"?, "debits"?: count, "debit_amount"?: lira (1), "card_payment"?: lira}]:
// each account created, then charged `debits` manual debits of `debit_amount`, then paid `card_payment` by
// card, all through the account store as the commands write them. Answers the accounts as they stand.
Result<OJson> seed_ar_accounts(db::Db& db, const Json& body);

// {"at": RFC 3339}: the logged-in cashier's login time, as the PIN login stamps it.
Result<OJson> seed_login_since(db::Db& db, const Json& body);

}  // namespace morvika::bridge
