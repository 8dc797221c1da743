// Which business took how much under each payment method, product by product. The method is the order
// line's own (item-based split payments set it) or else its order's; no payment row is read and nothing is
// spread: each line's whole value goes to its business and its method.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "pos/records/business_detail_reports.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The non-void lines of the non-void orders created in [from, to] (compared as stored text; no `to`:
// open-ended), unpaid ones included, staff meals and complimentary orders left out, optionally of one
// business: one row per (menu item, name at sale, business, method), by business, then value, highest
// first. A line without a method of its own takes its order's (an empty one stays empty), else
// "bilinmiyor". A business the registry cannot read shows "?" and "Bilinmeyen ({id})". Reads on the
// caller's connection (the caller holds the SharedDb lock).
Result<std::vector<BusinessPaymentBreakdownRow>> business_payment_breakdown(db::Db& db, const std::string& from,
                                                                            const std::optional<std::string>& to,
                                                                            std::optional<std::int64_t> business_id);

}  // namespace morvika::pos
