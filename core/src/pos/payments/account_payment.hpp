// Account payments ("cari tahsilat"): part of an open check is put on a regular customer's account instead
// of being paid. The account is charged a debit and the check records a payment of method "account"; the
// check is never closed here, whatever is left to pay, and the table's QR payment lock does not stop it.
//
// Runs on the caller's locked connection and opens its own transaction: call it outside one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct AccountPaymentInput {
  std::int64_t session_id = 0;
  double amount = 0;  // lira; rounded to kuruş and never cut to what is due
  std::int64_t account_id = 0;
  std::optional<std::string> note;      // trimmed; blank: "cari kısmi tahsilat"
  std::optional<std::string> idem_uid;  // the page's key: the same key never charges twice
};

struct AccountPaymentOutcome {
  SessionPaymentStatus status;  // the check's state afterwards
  bool replay = false;          // the key was already recorded on this check: nothing was written
};

// Charges the account and records the "account" payment in one transaction. Refusals, first one wins: a key
// of another check's payment, an unknown check, a check not open, no open day, no cashier, an amount that
// is not positive once rounded, an amount above what is due by more than half a kuruş, an unknown account,
// a charge over the credit limit without a manager's approval ("POS_ERR:CREDIT_LIMIT_EXCEEDED:…", or the
// refused PIN's own text when one was typed), a deleted account. Nothing is written by a refusal except a wrong PIN's count.
Result<AccountPaymentOutcome> session_payment_account_add(db::Db& db, const AccountPaymentInput& input,
                                                          const PinCheck& approver_pin);

}  // namespace morvika::pos
