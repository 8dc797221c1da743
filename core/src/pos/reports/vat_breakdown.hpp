// The VAT breakdown of the orders of a range of business days: the report field `vat_breakdown`. Each
// counted order's discount is spread over its rates, each check's box-menu allowance over its orders' amounts,
// the QR lines the check kept (session_remote_items) added at their own rates, its service charge spread over
// all of them, the amounts merged by rate, what written-off checks collected added at their checks' rates
// (sections.hpp), the refunds of the range taken off, and every rate split into base and VAT (vat_split.hpp). A QR line without a rate counts at the menu's default rate, as an order line does.
// Runs on the caller's connection under the caller's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/reports/eod_report.hpp"
#include "pos/reports/vat_split.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The buckets of the days `first_day` to `last_day` (inclusive, "%Y-%m-%d"), rate ascending. The orders are
// those the days sold (day_order_ids: a pay-later order on the day it was collected, a check's on the day it
// was closed, a written-off check's on none); voids, staff meals and complimentary orders add nothing. A check's box-menu
// allowance (session_bundle_allowance) or service charge that cannot be read counts as 0, and a refund whose VAT
// breakdown is not a JSON array is skipped; a bad day key or a failed read of the orders or refunds fails the whole
// list. `net_method` is vat_discount_method_is_net.
Result<std::vector<VatBucket>> vat_breakdown_for_days(db::Db& db, std::string_view first_day, std::string_view last_day,
                                                      bool net_method);

// The buckets of the window [start, end) (no end: still open), the Z report's own: orders on no check by when
// they were paid (or taken, when paid at once), the orders of the checks closed in the window, and the
// refunds made in it; otherwise as above.
Result<std::vector<VatBucket>> vat_breakdown_in_range(db::Db& db, std::string_view start,
                                                      std::optional<std::string_view> end, bool net_method);

// What one order's sale placed in the VAT breakdown, per rate (ascending, to the kuruş): its lines less its
// discount, and for an order of a check its part of the check's box-menu allowance and service charge, as the
// day's breakdown places them; a check's orders together place exactly what the check did. Nothing for an
// unknown order, a void one, a staff meal or a complimentary order. A failed read fails.
Result<RateAmounts> order_vat_placement(db::Db& db, std::int64_t order_id, bool net_method);

// The amounts of one check as its bill shows them, rate ascending: the discounted amounts of its live orders
// (every source, day and payment) merged by rate first, then its box-menu allowance, then the QR lines it
// kept at its close (once it is no longer open), and its service charge spread over the merged rates, the highest rate taking the charge's
// rounding remainder. Amounts are neither
// clamped nor split. A failed read of the orders, or a NULL in one of their values, fails; an allowance or
// service charge that cannot be read counts as 0. Runs on the caller's locked connection.
Result<RateAmounts> check_vat_amounts(db::Db& db, std::int64_t check_id, bool net_method);

}  // namespace morvika::pos
