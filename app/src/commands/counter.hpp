// Counter-service ("tezgah") commands: selling a cart at once or pay-later with its queue number, tickets,
// drawer and slips; the queue screen; collecting, cancelling and moving counter orders onto a table; and
// printing the day's tickets again. Each file of the group registers its own commands;
// register_counter_commands registers them all.
//
// The sale, the collection, the cancellation and the move hold the database lock for their store work and
// outbox rows, release it, and only then print, kick the drawer or start a sync; the move asks the cloud
// for the table before it takes the lock.
#pragma once

#include <vector>

#include "db/db.hpp"
#include "dispatch/command_table.hpp"
#include "pos/records/order_lines.hpp"
#include "printer/outbox_payloads.hpp"
#include "util/result.hpp"

namespace morvika::app {

void register_counter_commands(CommandTable& table);

// The counter sale (counter_sale.cpp).
void register_counter_sale_commands(CommandTable& table);
// The queue and the pay-later list (counter_queue.cpp).
void register_counter_queue_commands(CommandTable& table);
// Collecting and cancelling a counter order (counter_payment.cpp).
void register_counter_payment_commands(CommandTable& table);
// Moving an unpaid counter order onto a table (counter_move.cpp).
void register_counter_move_commands(CommandTable& table);
// Printing the day's counter tickets again (counter_reprint.cpp).
void register_counter_reprint_commands(CommandTable& table);

// The cloud identities of the lines' menu items, chosen modifiers and selling businesses, read on the
// caller's locked connection for an order's outbox payload.
Result<printer::MenuLookups> menu_lookups_read(db::Db& db, const std::vector<pos::NewOrderItemInput>& lines);

}  // namespace morvika::app
