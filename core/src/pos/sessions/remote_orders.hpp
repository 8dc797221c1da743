// The orders that waiters' devices, QR ordering and other terminals placed in the cloud for this device's
// tables, as the cloud pull caches them in `remote_orders`. The device never pushes these rows; while a
// local check is open on a table, the table's open remote orders are shown with the check and counted in
// its total.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/session.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The states of the cloud in which a remote order does not count for its table. One list for the read of a
// table's open orders and for the sum that sessions_refresh_remote_totals stores.
inline constexpr std::string_view kRemoteOrderNotCountingStates =
    "('cancelled', 'voided', 'awaiting_approval', 'pending_payment')";

// A kept QR line `r` is a line of its check on every report, block and file: it is sold under the business
// its menu item routes it to.
inline constexpr std::string_view kKeptLineBusiness = "COALESCE(r.business_id, 1)";

// The open remote orders of the table (their cloud check open, their own state counting), in ascending
// cloud id. A row that does not read as the record fails the call; `items_json` that does not read as a
// list of lines (one bad element included) gives the order no lines.
Result<std::vector<RemoteOrder>> remote_orders_open_for_table(db::Db& db, std::int64_t table_id);

// A stored `items_json`; text that does not read as a list of lines is no lines.
std::vector<RemoteOrderItem> remote_order_items_from_json(std::string_view text);

// Whether a line of a remote order is sold with its order: one the cloud voided or cancelled is not.
bool remote_order_line_counts(const RemoteOrderItem& line);

// Keeps with the check (`session_remote_items`) the counting lines of the table's remote orders that its
// total holds, as `check` was read while open. What an earlier close kept stays while no table counts its order
// as open, as the check's total counts it; the lines of orders open again are kept anew. A line takes the VAT rate the till gives that item's own lines (menu_item_vat_rate
// of the item its uid names: its rate, else the till's rate for items without one) and the item's business
// (business 1 when this device knows no such item). Runs inside the caller's transaction; the close deletes the
// remote orders afterwards.
Status session_remote_items_keep(db::Db& db, const Session& check);

}  // namespace morvika::pos
