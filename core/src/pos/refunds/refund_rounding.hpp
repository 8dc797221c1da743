// The cash rounding that refunds gave back. A full refund pays back what was paid for the order, its cash
// rounding included, so the rounding a sale added to (or took from) the drawer is no longer the business's
// once the order is refunded to the last kuruş: the day's rounding figure leaves it out from then on.
#pragma once

#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The rounding paid back by the refunds booked on the business days `first_day` to `last_day` (their
// `day`), in lira: the cash rounding of each order (a check's goes with its first live order, a counter
// order's is in its own total) whose refunds reach what it took with a refund of these days.
Result<double> cash_rounding_paid_back_for_days(db::Db& db, std::string_view first_day, std::string_view last_day);

// The same for the refunds made in the window from `start` to `end` (none: open), by their `created_at`.
Result<double> cash_rounding_paid_back_in_range(db::Db& db, std::string_view start,
                                                std::optional<std::string_view> end);

}  // namespace morvika::pos
