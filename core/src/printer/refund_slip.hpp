// The slip printed after a refund of an order: what was given back, how and why. Informative only: the
// refund is booked before it prints and stands whatever the printer does.
#pragma once

#include <optional>
#include <string>

#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"
#include "printer/payload.hpp"

namespace morvika::printer {

// The "refund_slip" document of a booked refund of `amount` lira. The order number is the order's queue
// number, else its local reference, and empty when the order could not be read. A partial refund lists
// its lines of a quantity of 1 or more, then one "Diğer" line for the amounts refunded without a quantity;
// a full refund lists none. The note holds "Neden: " with the reason exactly as typed, then the stock line
// of a disposition of exactly "restock" or "waste".
Payload build_refund_slip(const pos::RefundInput& input, double amount, const std::optional<pos::Order>& order,
                          PayloadHeader header, std::string datetime);

}  // namespace morvika::printer
