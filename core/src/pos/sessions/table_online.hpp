// A table's online money and QR orders belong to the check they were paid and ordered for. The cloud answers
// a table's state as it last heard of it, and it may not yet have heard of a close made here: its answer then
// still holds the money and the orders that close took. The rules below keep such an answer from giving them
// to the next guests on the table, and give a new check only what was paid and ordered for it.
//
// The cloud's figure for a table (`tables.online_paid` as it answers it) is what was paid online for its
// current check there. When the answer names that check (its cloud id, the id its QR orders carry as
// "session_id"), money of a check this till has closed or written off is left alone. When it names none,
// the part of the figure the closes here already took (`online_settled`) is taken off it, until the cloud
// answers less than that and so shows it has taken the closes.
//
// Every function runs on the caller's locked connection, inside the caller's transaction where it writes.
#pragma once

#include <cstdint>
#include <optional>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The table's online money leaves it with the check that took it (its close or write-off, or its move to
// another table): the table keeps none, and what the cloud counted for it is remembered as taken, under the
// cloud check the table's money was last answered for, else `check_cloud_id` (the check's own cloud id).
Status table_online_credit_end(db::Db& db, std::int64_t table_id, std::optional<std::int64_t> check_cloud_id);

// A reopened check takes back the online money its close took: `amount` is the table's again, and no
// longer counted as taken.
Status table_online_credit_back(db::Db& db, std::int64_t table_id, double amount);

// Applies the cloud's figure `online_paid` for the table, paid for its check `cloud_check` when the answer
// names one: the table's online money and the cloud check it is for, as the rules above read the answer. An
// answer for a check settled here, or for another check than the one open on the table, leaves the table as
// it stands.
Status table_online_money_apply(db::Db& db, std::int64_t table_id, double online_paid,
                                std::optional<std::int64_t> cloud_check);

// Whether the pulled remote order belongs to a check settled here, or to another check than the one open on
// its table, so that the pull leaves it out: its lines are kept by a check closed or written off here, the
// cloud check it names (`cloud_check`) is one, or the table's open check is known to the cloud by another id.
Result<bool> remote_order_settled_here(db::Db& db, std::int64_t server_id, std::optional<std::int64_t> table_id,
                                       std::optional<std::int64_t> cloud_check);

}  // namespace morvika::pos
