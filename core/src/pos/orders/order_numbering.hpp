// Running order numbers, one counter per tenant (`order_sequence`), never reset, and the short reference
// that tickets, receipts and the interface show: the device prefix, a hyphen and the number with at least
// four digits ("POS-0007", "POS-12345"). The counter is the device's own; the prefix keeps references of
// different devices apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The tenant's next number (1 for its first order), in a transaction of its own: call it outside any
// transaction. A failure rolls back, so a failed attempt does not advance the counter.
Result<std::int64_t> next_order_no(db::Db& db, std::int64_t tenant_id);

// The same inside the caller's transaction.
Result<std::int64_t> next_order_no_in_tx(db::Db& db, std::int64_t tenant_id);

std::string order_local_ref_format(std::string_view prefix, std::int64_t number);

}  // namespace morvika::pos
