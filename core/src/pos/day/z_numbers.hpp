// The Z numbers a till has given: the day's (`day_sessions.z_no`) and each business's (the fiscal ledger's
// `business_z_no`). Each counts on from the highest ever given, which a restore from an older backup would
// otherwise take back: the replaced database's last numbers are kept as floors in `meta`, so that a Z the
// backup lacks never shares its number with a later one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The meta key of the day's floor, and of one business's.
std::string day_z_floor_key();
std::string business_z_floor_key(std::int64_t business_id);

// The highest number the floor `key` holds (0 when none or unreadable).
std::int64_t z_number_floor(db::Db& db, const std::string& key);

// Every floor key with the last number this database gave under it: what its tables hold, or its own floor
// where that is higher. Tables a database does not have give nothing.
Result<std::vector<std::pair<std::string, std::int64_t>>> z_numbers_given(db::Db& db);

// Raises the floor `key` to `last` (never lowers it). Runs in the caller's transaction, if any.
Status raise_z_number_floor(db::Db& db, const std::string& key, std::int64_t last);

}  // namespace morvika::pos
