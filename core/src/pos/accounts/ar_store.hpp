// The customer-account store ("cari" accounts): the account rows, their ledger of debits and credits, and
// the outbox rows that tell the cloud about both. Every writer of `ar_accounts` and `ar_transactions` goes
// through these functions, so that the two invariants hold everywhere: an account's balance is the rounded
// sum of its debits minus its credits, and a write that may be repeated (an order's charge, the reversal of
// a charge, a refund's credit) derives its uid from what it is about, so that a repetition adds nothing.
//
// All functions run on the connection of a caller that holds the SharedDb lock and open no transaction of
// their own: where several writes must land together the caller wraps the call in its transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// UUID version 5 of `name` under the account store's one fixed namespace (lower-case, hyphenated). Order
// debits, reversals and refund credits ("ar-refund:" and the refund's id) all derive their uids here.
std::string ar_derived_uid(std::string_view name);

// The key of a transaction's row in the outbox: "ar_tx:" and its uid.
std::string ar_tx_outbox_key(std::string_view uid);

// The uid of a counter sale's debit: ar_derived_uid("ar-counter:" and the sale's creation key). The sale's own
// outbox row goes under the creation key itself, and the outbox keeps one row per key: the debit needs a key
// of its own, derived so that a repeated sale still charges once.
std::string ar_counter_debit_uid(std::string_view create_key);

// The uid of the credit that reverses the debit with this local id: ar_derived_uid("ar-rev:<id>").
std::string ar_reversal_uid(std::int64_t debit_local_id);

// "cari hesap bulunamadı: <id>", the text of every operation that does not find its account.
Error ar_account_not_found(std::int64_t account_id);

// The account whatever its `deleted` and `is_active` flags, balance through round2. Any failure, a missing
// row included, is "cari hesap bulunamadı: <id>".
Result<ArAccount> ar_account_get(db::Db& db, std::int64_t account_id);

// Every account not deleted (inactive ones included), by name with only ASCII letters folded, then by id.
// A row that cannot be read fails the whole list.
Result<std::vector<ArAccount>> ar_account_list(db::Db& db);

// Whether charging `charge` lira would pass the account's credit limit: only a limit above 0 counts, and
// only a charge that takes the rounded balance above the limit plus half a kuruş passes it.
Result<bool> ar_credit_limit_check(db::Db& db, std::int64_t account_id, double charge);

// Charges `amount` lira to the account. A counter sale passes its order's local id and uid (the debit's uid
// derives from the order uid, so charging the same order again is a no-op, and a different charge under it
// is refused); a check passes its id as `check_id` and gets a new debit every time, unless it names the
// debit's uid (`check_uid`, derived from a payment's repeatable key): then a repeat under that uid is a
// no-op and a different charge under it is refused, as for an order.
Status ar_debit_order(db::Db& db, std::int64_t account_id, std::optional<std::int64_t> order_local_id,
                      std::optional<std::string_view> order_uid, double amount, std::optional<std::int64_t> check_id,
                      std::string_view note, std::optional<std::string_view> check_uid = std::nullopt);

// Charges `amount` lira to the account under the transaction uid the caller chose (a counter sale's
// ar_counter_debit_uid), with no order uid: charging again under the same uid is a no-op, and a different charge
// under it is refused.
Status ar_debit_order_keyed(db::Db& db, std::int64_t account_id, std::optional<std::int64_t> order_local_id,
                            std::string_view uid, double amount, std::string_view note);

// Undoes the charge of an order (its first debit) with a credit of the same amount: true when the credit was
// written now, false when the order has no debit or its debit was reversed before.
Result<bool> ar_reverse_order_debit(db::Db& db, std::int64_t order_local_id, std::string_view note);

// One debit of a check, as the reopening of the check reverses it.
struct ArSessionDebit {
  std::int64_t local_id = 0;
  std::int64_t account_local_id = 0;
  double amount = 0;
  friend bool operator==(const ArSessionDebit&, const ArSessionDebit&) = default;
};

// The row reader of "SELECT local_id, account_local_id, amount FROM ar_transactions ..."; a value of the
// wrong storage class is an error.
Result<ArSessionDebit> ar_session_debit_row(const db::Statement& st);

// Every debit of the check, ascending by local id; the first unreadable row ends the read with its error.
Result<std::vector<ArSessionDebit>> ar_session_debits(db::Db& db, std::int64_t check_id);

// Queues the transaction with this uid for the cloud ("ar.upsert", payload kind "ar_tx"). A uid that
// matches no transaction is nothing to do. Writers call it after their insert, only when a row was added.
Status ar_tx_enqueue(db::Db& db, std::string_view uid);

// Records a local change of the account's own fields: raises `rev`, marks the row as written here and
// queues its new version ("ar.upsert", payload kind "ar_account"), replacing a still unsent version.
Status ar_account_enqueue(db::Db& db, std::int64_t account_id);

}  // namespace morvika::pos
