// The account cards ("cari kart") as staff keep them: create, edit, delete and the credit limit. Each
// function opens its own transaction (call it outside one, holding the SharedDb lock): the row, its queued
// version for the cloud and the answer read back land together or not at all, so a failure never leaves a
// change behind that the caller was told had failed, and a retry never duplicates an account.
#pragma once

#include <cstdint>
#include <optional>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// A new account from the input (name trimmed and required: "cari kart adı gerekli"; blank phone and note
// stored as NULL) with balance 0, queued for the cloud as its version 2.
Result<ArAccount> ar_account_create(db::Db& db, const ArAccountInput& input);

// Replaces name, phone and note (an absent phone or note clears it); a deleted account may still be edited.
Result<ArAccount> ar_account_update(db::Db& db, std::int64_t account_id, const ArAccountInput& input);

// Marks a settled account deleted; an account that still owes or is owed (|balance| ≥ half a kuruş) stays.
Status ar_account_delete(db::Db& db, std::int64_t account_id);

// Sets the limit to `limit` rounded to kuruş when it is a finite number above 0, else clears it.
Result<ArAccount> ar_account_set_credit_limit(db::Db& db, std::int64_t account_id, std::optional<double> limit);

}  // namespace morvika::pos
