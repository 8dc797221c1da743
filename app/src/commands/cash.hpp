// Cash commands: the drawer's movements (list, add, a manager's edit and delete), opening the drawer on
// demand or by hand with a reason, and the day's no-sale openings.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_cash_commands(CommandTable& table);

}  // namespace morvika::app
