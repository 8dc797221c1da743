// What the box menus of a check cover. A box menu includes other menu items free of charge up to a limit
// per unit; the waiter still sends those items as ordinary priced lines, so the check takes their value
// off again: the allowance. Only lines of live (not void) orders count, as box menus and as included
// items; a voided line has quantity and total 0 and so adds nothing.
//
// Both functions only read, on the connection of a caller that holds the SharedDb lock (inside its
// transaction when one is open, so they see the lines it has just written).
#pragma once

#include <cstdint>
#include <vector>

#include "db/db.hpp"
#include "pos/records/session.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One row per included item that the check holds, ascending by item id. Coverage adds up over every box
// menu unit and every definition that includes the item; one covering definition without a limit makes
// the item unlimited. Deleted definitions cover nothing. A failing box-menu or definition read fails the
// call; a failing count of one item leaves that item out, a missing name leaves the name empty.
Result<std::vector<BundleConsumptionRow>> session_bundle_consumption(db::Db& db, std::int64_t check_id);

// The lira value of the covered units, each valued at its item's average line price on the check
// (modifiers included), through round2. Fails when the consumption fails; a failing value read of one item
// leaves that item out.
Result<double> session_bundle_allowance(db::Db& db, std::int64_t check_id);

}  // namespace morvika::pos
