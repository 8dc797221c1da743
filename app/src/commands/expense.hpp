// Expense commands.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_expense_commands(CommandTable& table);

}  // namespace morvika::app
