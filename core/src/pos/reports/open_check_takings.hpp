// Money taken on checks across a day's close. A check sells on the day it is closed (window_orders.hpp), but
// what it was paid before is in the takings of the day that took it: the day's summary has a line for the money
// taken on checks still open at its end, and the closing day one for what earlier days took on the checks it
// closed, so that the products, less the discounts, with the other lines, come to the takings on both days.
// Each reads only, on the caller's connection.
#pragma once

#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct OpenCheckTakings {
  double open_at_end = 0;   // taken in the period on checks not closed by its end
  double taken_before = 0;  // taken before the period on checks closed in it
};

// The window [start, end) of a business day, payments by their time, checks by their closing time.
Result<OpenCheckTakings> open_check_takings_in_range(db::Db& db, std::string_view start,
                                                     std::optional<std::string_view> end);
// The business day `day`, payments and checks by the business day they were stamped with.
Result<OpenCheckTakings> open_check_takings_for_day(db::Db& db, std::string_view day);

}  // namespace morvika::pos
