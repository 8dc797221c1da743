// The live command table of the application: every command module's registrations.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

CommandTable build_command_table();

}  // namespace morvika::app
