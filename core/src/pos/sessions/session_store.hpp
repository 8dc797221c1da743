// Table checks ("adisyon"): one row of `sessions` per check, opened on a restaurant table, collecting the
// orders sent for it, carrying a service charge and the value of the orders other devices and QR ordering
// placed for the same table, until it is closed, merged or written off by other paths.
//
// `subtotal` and `total` are derived: every path that changes a check's orders, discounts, service charge
// or remote total calls session_recompute_totals afterwards, and readers take the stored values.
//
// Every function runs on the connection of a caller that holds the SharedDb lock, inside the caller's
// transaction when one is open, and opens none of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/session.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// A table as a new check copies it.
struct TableForCheck {
  std::string table_no;
  std::optional<std::string> label;
  std::int64_t tenant_id = 0;
  friend bool operator==(const TableForCheck&, const TableForCheck&) = default;
};

// The table a check is about to be opened on; "masa bulunamadi: {id}" when the device has no such table.
Result<TableForCheck> table_for_check(db::Db& db, std::int64_t table_id);

// Inserts an open check with zero amounts, opened now, and marks the table "occupied"; answers the new id.
// It does not look for a check already open on the table: the open command does that first. The guest
// count is stored as given.
Result<std::int64_t> session_open(db::Db& db, std::int64_t table_id, std::int64_t guest_count,
                                  std::string_view table_no, std::optional<std::string_view> table_label,
                                  std::int64_t tenant_id);

// Sets the table's status and `updated_at`; an unknown table changes nothing and is no error.
Status table_set_status(db::Db& db, std::int64_t table_id, std::string_view status);

// The check with all its orders and the table's payment state; for an open check also the table's open
// remote orders and the hint that the cloud reports the table free. "adisyon bulunamadi: {id}" without a
// row. A check whose table row is gone reads with no online payment, no lock and no hint.
Result<Session> session_get(db::Db& db, std::int64_t check_id);
// The check's own row with its table's payment state, without its orders or remote orders: what an order's
// ticket and cloud row name of the check. "adisyon bulunamadi: {id}" without a row.
Result<Session> session_row_get(db::Db& db, std::int64_t check_id);

// Every order of the check whatever its status, by id, with its lines and the lira refunded on each.
Result<std::vector<Order>> session_orders(db::Db& db, std::int64_t check_id);

// The table's open check, or none. A table carries at most one: opening a table returns this one.
Result<std::optional<std::int64_t>> open_check_on_table(db::Db& db, std::int64_t table_id);

// Stores subtotal = max(live orders' discounted subtotals − box-menu allowance, 0) and total =
// max(subtotal + service charge + remote total, 0), both through round2. Any failing read is returned and
// nothing is written, so the caller's transaction rolls back rather than keep a wrong total; an unknown
// check fails with "adisyon bulunamadi: {}".
Status session_recompute_totals(db::Db& db, std::int64_t check_id);

// Sets every open check's remote total to the sum of its table's open remote orders (0 when none) and
// recomputes each open check, in id order; the first failure stops and is returned (checks already done
// keep their totals).
Status sessions_refresh_remote_totals(db::Db& db);
// The same for one check, when it is open (a closed or unknown one changes nothing): what a newly opened
// check needs, as no other check's remote total changes with it.
Status session_refresh_remote_total(db::Db& db, std::int64_t check_id);

// Live (not void) orders of the check; 0 for an unknown check.
Result<std::int64_t> session_order_count(db::Db& db, std::int64_t check_id);

// Queues "session.create" for the check under the key "session.create:{id}"; queuing twice keeps the
// first row.
Status session_create_enqueue(db::Db& db, const Session& check);

// The idempotency key of an order's push: the name-based UUID of a non-empty client request id (the same
// on every device), else a random one.
std::string order_create_idem_key_new(std::optional<std::string_view> client_request_id);

}  // namespace morvika::pos
