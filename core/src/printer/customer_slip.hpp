// The customer's queue slip of a counter sale: the queue number to wait for, the lines and the totals. A
// device shared by several businesses can print one slip per business (setting "receipt_per_business"),
// each with its own lines, its kuruş share of the discount and its own restaurant line, on the business's
// printer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "printer/payload.hpp"

namespace morvika::printer {

// The slip of a saved order, whole: every line whatever its status, the discount when above 0.001 with
// the campaign's name as its label, no VAT lines.
Payload build_customer_slip(const pos::Order& order, PayloadHeader header, std::string datetime);

// One slip per business of the slip's lines (a line without one counts as business 1), ascending by id:
// its lines in order, its sums in kuruş with its share of the discount spread over the businesses by their
// line amounts, and the restaurant line naming the business (`names`: business id → name).
std::vector<Payload> customer_slip_per_business(const Payload& slip, const std::map<std::int64_t, std::string>& names);

// Under the caller's lock: the slip's lines get their business code and name (business_map); then, when
// two or more businesses are active, "receipt_per_business" is "1" and the lines belong to two or more
// businesses, the per-business slips, else the slip alone.
std::vector<Payload> customer_slips(db::Db& db, Payload slip);

// Under the caller's lock: where each slip prints. One slip goes to the main printer; several go to their
// business's printer when it is configured (receipt_print_targets), else to the main printer.
std::vector<std::string> customer_slip_targets(db::Db& db, const config::Config& config,
                                               const std::vector<Payload>& slips);

}  // namespace morvika::printer
