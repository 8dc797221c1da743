// Cart commands: the selling screen's active basket per mode and its parked baskets. No login or permission
// is needed; each command holds the database lock for its store work.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_cart_commands(CommandTable& table);

}  // namespace morvika::app
