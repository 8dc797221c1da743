// Reading an account's ledger: the statement, newest first and paged, and the ageing of what the customer
// owes. Both only read (under the caller's hold of the SharedDb lock); an unknown or deleted account simply
// has no rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "util/clock.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One ledger row as the statement shows it; `amount` through round2.
struct ArTransactionRow {
  std::int64_t local_id = 0;
  std::int64_t account_local_id = 0;
  std::string kind;
  double amount = 0;
  std::optional<std::int64_t> order_local_id;
  std::optional<std::string> note;
  std::optional<std::string> method;
  std::string created_at;
  std::optional<std::string> uid;

  static constexpr std::string_view kRecordName = "ArTransactionRow";
  template <class V>
  static void fields(V& v) {
    v.required("local_id", &ArTransactionRow::local_id);
    v.required("account_local_id", &ArTransactionRow::account_local_id);
    v.required("kind", &ArTransactionRow::kind);
    v.required("amount", &ArTransactionRow::amount);
    v.optional("order_local_id", &ArTransactionRow::order_local_id);
    v.optional("note", &ArTransactionRow::note);
    v.optional("method", &ArTransactionRow::method);
    v.required("created_at", &ArTransactionRow::created_at);
    v.optional("uid", &ArTransactionRow::uid);
  }
  friend bool operator==(const ArTransactionRow&, const ArTransactionRow&) = default;
};

// What the customer owes, in lira, by the age of the charges still open, and the credit of an account that
// was paid beyond its charges.
struct AgingBuckets {
  double d0_30 = 0;
  double d31_60 = 0;
  double d61_90 = 0;
  double d90_plus = 0;
  double total = 0;   // what is owed less the credit
  double credit = 0;  // what the credits paid beyond every charge (the account is in credit), else 0

  static constexpr std::string_view kRecordName = "AgingBuckets";
  template <class V>
  static void fields(V& v) {
    v.required("d0_30", &AgingBuckets::d0_30);
    v.required("d31_60", &AgingBuckets::d31_60);
    v.required("d61_90", &AgingBuckets::d61_90);
    v.required("d90_plus", &AgingBuckets::d90_plus);
    v.required("total", &AgingBuckets::total);
    v.defaulted("credit", &AgingBuckets::credit, 0.0);
  }
  friend bool operator==(const AgingBuckets&, const AgingBuckets&) = default;
};

// The account's transactions, newest first (equal times: larger id first). `limit` is clamped to 1…1000
// (200 when absent), a negative or absent `offset` is 0.
Result<std::vector<ArTransactionRow>> ar_list_transactions(db::Db& db, std::int64_t account_id,
                                                           std::optional<std::int64_t> limit,
                                                           std::optional<std::int64_t> offset);

// The ageing at the process clock's now: credits first undo the charges they reverse, the rest pays off the
// oldest charges first, and what stays open is bucketed by age (under 31, 61 and 91 days, and older).
Result<AgingBuckets> ar_aging(db::Db& db, std::int64_t account_id);

}  // namespace morvika::pos
