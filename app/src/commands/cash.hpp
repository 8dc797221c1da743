// Cash commands: the drawer's movements (list, add, a manager's edit and delete), opening the drawer on
// demand or by hand with a reason, the day's no-sale openings, and the corrections of a closed day booked
// into today's (cash_cross_day.cpp).
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_cash_commands(CommandTable& table);
void register_cross_day_commands(CommandTable& table);

}  // namespace morvika::app
