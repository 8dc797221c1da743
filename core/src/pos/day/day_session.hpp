// Reading business days (table `day_sessions`): the open day, if any. Opening and closing belong to the
// day commands and the day close.
#pragma once

#include <optional>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The open business day (at most one row has no `closed_at`), or none.
Result<std::optional<DaySession>> day_current(db::Db& db);

}  // namespace morvika::pos
