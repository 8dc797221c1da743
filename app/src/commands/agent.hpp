// Agent, configuration, device-login, printer, log, folder and window commands.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_agent_commands(CommandTable& table);

}  // namespace morvika::app
