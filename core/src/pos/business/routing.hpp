// Which business sells each line of an order. A product belongs to the business of its menu item; a drink
// follows the food it is sold with when all the food of the order comes from one business, goes to the
// default business when the order holds only drinks, and stays with its own business when the food comes
// from several. In single-business mode nothing is routed and lines are booked as if businesses did not
// exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/order_lines.hpp"

namespace morvika::pos {

// One entry per line, in line order: all present (the business each line is booked to) or all absent (no
// routing: single-business mode, or the menu could not be read). A menu item naming a business the device
// does not have routes its line as one without a menu business would be. Reads the menu items of all lines with
// one statement; never fails, writes and logs nothing. The caller holds the SharedDb lock.
// `sold` names, for the lines of an order being corrected that were sold already, the business each was sold
// for: such a line keeps it, and counts with it in deciding where the order's drinks go.
std::vector<std::optional<std::int64_t>> order_lines_business_route(
    db::Db& db, const std::vector<NewOrderItemInput>& lines, const std::vector<std::optional<std::int64_t>>& sold = {});

// Whether a menu category holds drinks: its name, lower-cased with the dotted and dotless i folded to
// "i", contains "icecek", "içecek", "mesrubat" or "meşrubat"; failing that, its station is exactly "bar".
bool is_beverage_category(std::string_view name, const std::optional<std::string>& station);

}  // namespace morvika::pos
