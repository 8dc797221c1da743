// What a database's schema holds: a backup may come from an older version of the program, so readers of one ask
// before they read a table or a column.
#pragma once

#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

Result<bool> table_exists(db::Db& db, std::string_view name);
Result<bool> has_column(db::Db& db, std::string_view table, std::string_view column);

}  // namespace morvika::pos
