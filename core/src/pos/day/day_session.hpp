// Reading business days (table `day_sessions`): the open day, if any. Opening and closing belong to the
// day commands and the day close.
#pragma once

#include <optional>
#include <string>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The open business day (at most one row has no `closed_at`), or none.
Result<std::optional<DaySession>> day_current(db::Db& db);

// The opening time of the open day, or none.
Result<std::optional<std::string>> day_current_opened_at(db::Db& db);

// Everything that takes money or changes a sale asks this first: "POS_ERR:DAY_CLOSED:…" while no day is open.
Status ensure_day_open(db::Db& db);

}  // namespace morvika::pos
