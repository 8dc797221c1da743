// The lines of an order taken in the cloud (QR menu, a waiter's phone, another terminal) as they are kept in
// `remote_orders.items_json` and shown in a check: prices as JSON numbers, the cloud's modifiers passed on
// untouched.
#pragma once

#include <string>
#include <vector>

#include "pos/records/session.hpp"

namespace morvika::pos {

// One compact JSON array ("[]" when empty) of objects with the ten members in declared order: name_snapshot,
// qty, unit_price, line_total, line_note, station, status, menu_item_uid, modifiers, service_type. A price
// that is not finite is written as null; other numbers as the shortest text that reads back the same.
std::string write_remote_order_items(const std::vector<RemoteOrderItem>& items);

}  // namespace morvika::pos
