// The campaign preview of the selling screen.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_campaign_commands(CommandTable& table);

}  // namespace morvika::app
