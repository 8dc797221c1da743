// Shift commands: opening, closing and listing cashier shifts, handing the drawer over, and the X report
// on screen and on paper.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_shift_commands(CommandTable& table);

}  // namespace morvika::app
