// The agent page's commands: the device login, the agent configuration, control and monitoring of the
// print agent, the printers (USB list, probe, test print), the log and the folders. Each is thin over the
// agent's handle and the configuration store. Each file of the group registers its own commands;
// register_agent_commands registers them all.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_agent_commands(CommandTable& table);

// Pairing with the cloud account by the device-code flow (agent_device_login.cpp).
void register_device_login_commands(CommandTable& table);
// The USB list, the probe and the test print (agent_printers.cpp).
void register_agent_printer_commands(CommandTable& table);

}  // namespace morvika::app
