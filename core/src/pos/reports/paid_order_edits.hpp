// The edits of paid counter orders in a report's span, read from the fiscal ledger: every edit of a paid
// order records a "sale_amend" of change "edit" with the payment before and after it, so that money an edit
// gives back or takes on top of the sale is on the report beside the refunds.
#pragma once

#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "pos/reports/eod_report.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The edits recorded at or after `start` and, with an `end`, at or before it: each counted once however
// many businesses its event was filed under, its new payment less its old one, in all and by cash, card and
// meal card. The caller holds the SharedDb lock.
Result<PaidOrderEdits> paid_order_edits_in_range(db::Db& db, std::string_view start,
                                                 std::optional<std::string_view> end);

}  // namespace morvika::pos
