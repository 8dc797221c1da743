// Cart commands: the selling screen's active basket per mode and its parked baskets.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_cart_commands(CommandTable& table);

}  // namespace morvika::app
