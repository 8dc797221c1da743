// Customer-account commands: the account cards, collections and manual charges, the statement and the
// ageing.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_ar_commands(CommandTable& table);

}  // namespace morvika::app
