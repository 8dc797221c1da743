// Reads of recorded expenses (table `expenses`), each with the recording cashier's name. Cancelled
// expenses (`deleted_at` set) are never returned. Neither read filters by business: every expense carries
// its `business_id` for the reader to group by. The caller holds the SharedDb lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The expenses of one business day (`day_session_id`), the latest `created_at` first. The first row that
// cannot be read fails the whole list.
Result<std::vector<Expense>> expenses_for_day(db::Db& db, std::int64_t day_session_id);

// The expenses created in a report window, both bounds included (no `end`: open-ended), the latest first.
Result<std::vector<Expense>> expenses_in_window(db::Db& db, std::string_view start,
                                                std::optional<std::string_view> end);

// One expense by id; "gider bulunamadı: {id}" when there is no such row or it was cancelled.
Result<Expense> expense_get(db::Db& db, std::int64_t local_id);

}  // namespace morvika::pos
