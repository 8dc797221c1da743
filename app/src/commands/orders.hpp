// Table-service commands of single orders and of the day's sales figures read live from the orders: one
// order as the queue screen and the refund dialog read it, sending a check's orders to the kitchen, their
// reprints and queue states, moving, lowering and voiding what was sent, the items sold at a stale price
// and the live end-of-day report. Each file of the group registers its own commands; register_order_commands registers
// them all.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_order_commands(CommandTable& table);

// Sending a check's cart and a single quick line to the kitchen (orders_send.cpp).
void register_order_send_commands(CommandTable& table);
// Ticket reprints and the queue states of counter orders (orders_tickets.cpp).
void register_order_ticket_commands(CommandTable& table);
// Moving sent lines to another check and lowering or voiding one line (orders_amend.cpp).
void register_order_amend_commands(CommandTable& table);
// Voiding a whole order (orders_void.cpp).
void register_order_void_commands(CommandTable& table);
// Correcting a counter order's content or only its payment method (orders_edit.cpp).
void register_order_edit_commands(CommandTable& table);

// The stale-price list and the live end-of-day report (orders_reports.cpp).
void register_order_report_commands(CommandTable& table);

}  // namespace morvika::app
