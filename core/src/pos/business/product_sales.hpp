// What each product sold per business in a window: quantity, revenue, cost, profit and the lowest and
// highest unit price paid. The product profit report lists it, and the printed Z and end-of-day reports
// show it under each business. It only reads, on the caller's connection (the caller holds the SharedDb
// lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "pos/records/business_reports.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One row per (menu item, name at sale, business) of the lines of the orders created in [from, to] (both
// compared as stored text; no `to`: open-ended), optionally of one business only. Void orders and lines,
// staff meals and complimentary orders are left out; an unpaid pay-later order counts by its creation.
// Unit prices are per line (line total ÷ quantity, so modifiers included) over the lines of positive
// quantity, 0 when there is none. Rows with a known cost come first, each group by profit, highest first;
// ties keep the query's order. A business id without a row shows the code "?".
Result<std::vector<BusinessProductRow>> business_product_sales(db::Db& db, const std::string& from,
                                                               const std::optional<std::string>& to,
                                                               std::optional<std::int64_t> business_id);

}  // namespace morvika::pos
