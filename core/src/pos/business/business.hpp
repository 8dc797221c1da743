// The businesses that share this device (table `businesses`). Every menu item, order line, expense and
// fiscal event names one of them; business 1 always exists and is what older rows belong to. The device is
// in multi-business mode while two or more businesses are active.
#pragma once

#include <cstdint>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One business by id, inactive ones included; an id no row has fails.
Result<Business> business_get(db::Db& db, std::int64_t id);

// Every business, active or not, by `sort_order` then id. One unreadable row fails the whole list.
Result<std::vector<Business>> business_list(db::Db& db);

// The number of active businesses. A database failure answers 1, so a failing database behaves as a
// single-business device.
std::int64_t business_active_count(db::Db& db);

// The first active business in display order; 1 when none is active or on any failure.
std::int64_t business_default_id(db::Db& db);

}  // namespace morvika::pos
