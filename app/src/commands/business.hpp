// Business commands: the businesses that share the device (list, multi-business mode, create, update,
// printer target) and their number conflicts with other devices.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_business_commands(CommandTable& table);

}  // namespace morvika::app
