// The print documents of a table check: its bill and the kitchen ticket of one of its orders. The
// builders never fail: a value that cannot be read leaves its part of the document out. Each takes the
// database lock itself for the span of one read (the receipt header, the box-menu allowance), so their
// callers must not hold it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/shared_db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/session.hpp"
#include "printer/payload.hpp"

namespace morvika::printer {

// The restaurant name and address, read under a lock of its own.
PayloadHeader load_receipt_header(db::SharedDb& db);

// The kitchen ticket of a table order: every line of the order whatever its status, the order reference
// as order number, the check's table, the order's customer note, no totals.
Payload build_table_ticket_payload(db::SharedDb& db, const pos::Session& check, const pos::Order& order);

// The note of an order ticket: the customer note as it is, or, for a delivery, the block led by
// "--- PAKET SERVİS ---" with the given delivery details and the trimmed customer note, one per line.
std::optional<std::string> order_ticket_note(const pos::Order& order);

// The VAT lines of a check, rate ascending, read and computed under one database lock: the discounted
// amounts of its live orders merged by rate, less its box-menu allowance, plus its service charge (the
// highest rate taking the remainder), each split into base and VAT. None when the orders cannot be read;
// the documents then carry no VAT lines. Lines of remote orders are not in it.
std::optional<std::vector<VatLine>> bill_vat_breakdown(db::SharedDb& db, std::int64_t check_id);

// The ticket of any order (counter, take-away, moved or amended lines): every line whatever its status, the
// queue number as order number, the order's totals and the VAT lines of its whole check (none when the
// order is on no check or they cannot be read).
Payload build_order_ticket_payload(db::SharedDb& db, const pos::Order& order);

// The bill of a check: the live lines of its live orders and of its remote orders still standing, the
// discount of its orders plus its box-menu allowance, and the VAT lines the caller computed (none: empty).
Payload build_bill_payload(db::SharedDb& db, const pos::Session& check, std::optional<std::vector<VatLine>> vat_lines);

}  // namespace morvika::printer
