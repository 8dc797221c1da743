// Sales per local hour of the day and per staff member, each split by business. Both count the non-void
// lines of the orders sold in the window (sold_order_ids; both bounds inclusive; no `to`: open-ended), staff
// meals and complimentary orders left out, and each order's cash rounding, or its check's, with the order,
// so that either adds up to what the window took. They read on the caller's connection (the caller holds
// the SharedDb lock).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "pos/records/business_detail_reports.hpp"
#include "util/result.hpp"
#include "util/tz.hpp"

namespace morvika::pos {

// Gross line totals (and cash roundings) and distinct orders per (hour in `zone` at which the order sold,
// kSaleTime: a check's when it was paid, a pay-later order's when it was collected; business), by hour then
// business; hours without sales have no row, and the days of a longer window fold into the same 24 hours. A
// time that cannot be read counts in hour 0. A business the registry lacks shows "?".
Result<std::vector<BusinessHourlyRow>> business_hourly_sales(db::Db& db, const std::string& from,
                                                             const std::optional<std::string>& to,
                                                             const TimeZone& zone);

// Net sales per (staff member who took the order, business): each order's discount is spread over its
// businesses by their line totals, its cash rounding (or its check's) goes to its first business. Orders taken by
// nobody, or by a member whose row or name is gone, show "Damgasız". By net, highest first, then business, then staff
// id, nobody first.
Result<std::vector<BusinessStaffSalesRow>> business_staff_sales(db::Db& db, const std::string& from,
                                                                const std::optional<std::string>& to);

}  // namespace morvika::pos
