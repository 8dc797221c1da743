// Staff-meal ("personel") and complimentary ("bedelsiz") orders: recording them with their kitchen ticket,
// voiding them on their own business day, and their reports. The creates hold the database lock for their
// guards, the save and the outbox row, release it and only then print and start a sync; a ticket that
// cannot be printed is only a warning, since the order is saved and queued.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_consumption_commands(CommandTable& table);

}  // namespace morvika::app
