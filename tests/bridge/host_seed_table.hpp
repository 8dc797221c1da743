// The host's seed for a table as the cloud's pull leaves it while guests order and pay through the QR page.
// Test tooling only; runs on the locked connection.
#pragma once

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::bridge {

// {"table_id", "online_paid"?, "payment_lock"?, "remote_orders"?: [{"order_no", "source"?, "status"?,
// "customer_note"?, "items": [{"name_snapshot", "qty"?, "unit_price"}]}]}: the table's QR payments and lock
// as the table pull writes them, its orders taken elsewhere as the order pull writes them, then every open
// check's share of them. Answers the table's remote total.
Result<OJson> seed_qr_table(db::Db& db, const Json& body);

}  // namespace morvika::bridge
