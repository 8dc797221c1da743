// The test host's seed of a finished business day for the report pages (see host_seed_sales.cpp).
#pragma once

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::bridge {

// {"day": "YYYY-MM-DD", "orders": [...], "checks": [...], "waste": [...]}; answers the new orders' and
// checks' local ids.
Result<OJson> seed_sales_day(db::Db& db, const Json& body);

}  // namespace morvika::bridge
