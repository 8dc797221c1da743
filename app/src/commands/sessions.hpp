// Table-service commands of a table's check ("adisyon"): the table map, opening a table's check, the
// check view, its details, its payments and closes, its bill previews, the checks closed in a day, and
// the corrections around a check (account payments, payment fixes, moves and merges, reopens,
// write-offs). Each file of the group registers its own commands; register_session_commands registers
// them all.
//
// Every command follows the same road: decode the arguments, take the database lock and run its guards,
// write through the store and queue the outbox rows under that one hold, release the lock, then print or
// call the cloud, trigger a background sync after a write, and answer one JSON value or one error text. A
// failure after the commit fails the command while the committed change stays.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_session_commands(CommandTable& table);

// The table map and opening a table's check (sessions_open.cpp).
void register_session_open_commands(CommandTable& table);
// The check and its orders as the check page and the day page read them (sessions_view.cpp).
void register_session_view_commands(CommandTable& table);
// Note, guests, waiter and box-menu coverage of an open check (sessions_details.cpp).
void register_session_detail_commands(CommandTable& table);
// Interim payments, the duplicate-charge probe and the payment state of a check (sessions_payment.cpp).
void register_session_payment_commands(CommandTable& table);
// Closing a check with one method or in parts (sessions_close.cpp).
void register_session_close_commands(CommandTable& table);
// The bill and ticket previews and the pro-forma bill (sessions_bill.cpp).
void register_session_bill_commands(CommandTable& table);
// Part of an open check charged to a customer account (sessions_account.cpp).
void register_session_account_commands(CommandTable& table);
// The method of a closed check corrected, part of an interim payment given back (sessions_payment_fix.cpp).
void register_session_payment_fix_commands(CommandTable& table);
// A check moved to another table, merged into another check, a merge taken back (sessions_moves.cpp).
void register_session_move_commands(CommandTable& table);
// A settled check or today's closed day reopened (sessions_reopen.cpp).
void register_session_reopen_commands(CommandTable& table);
// An unpaid check written off as a loss (sessions_write_off.cpp).
void register_session_write_off_commands(CommandTable& table);

}  // namespace morvika::app
