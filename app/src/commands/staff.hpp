// Staff commands: PIN login and lock, the member list, cashier administration, the cloud user list, and
// taking the device back to its unpaired state (disconnect, lock-screen recovery).
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_staff_commands(CommandTable& table);

}  // namespace morvika::app
