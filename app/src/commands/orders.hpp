// Table-service commands of single orders and of the day's sales figures read live from the orders: one
// order as the queue screen and the refund dialog read it, the items sold at a stale price and the live
// end-of-day report. Each file of the group registers its own commands; register_order_commands registers
// them all.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_order_commands(CommandTable& table);

// The stale-price list and the live end-of-day report (orders_reports.cpp).
void register_order_report_commands(CommandTable& table);

}  // namespace morvika::app
