// How the money taken in a window divides between the businesses that share the till: every payment is
// attributed to the businesses whose lines it paid for, in proportion to their line totals, and refunds
// are taken off again. Reads only, on the caller's connection (the caller holds the SharedDb lock).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "pos/records/business_reports.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One row per business touched in the window (a line of a counted order or of a check paid in it, or a
// refund's part), by ascending business id:
// - counted orders (as in business_breakdown_build): their own cash and card/meal-card amounts, split over
//   their businesses by line totals;
// - table payments made in the window, per check: cash ("nakit") and every other method except customer
//   accounts ("account"), split over all current non-void lines of the check (a check with no such line
//   gives its money to nobody);
// - refunds made in the window, except to an account: split with refund_split_by_business (a part without a
//   business falls to business 1), off the cash column for "nakit" and the other column for the rest.
// The first database failure is returned; nothing is partial.
Result<std::vector<BusinessSettlementRow>> business_settlement_build(db::Db& db, const std::string& from,
                                                                     const std::optional<std::string>& to);

}  // namespace morvika::pos
