// Whether PIN login is on (any active cashier) and logging the current cashier out.
#pragma once

#include <cstdint>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Active cashiers. Zero means the staff system is off and every staff guard passes.
Result<std::int64_t> staff_active_count(db::Db& db);

// Logs the active cashier out: deletes `meta` active_staff_id and active_staff_since in one statement.
Status staff_clear_active(db::Db& db);

}  // namespace morvika::pos
