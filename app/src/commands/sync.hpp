// Sync commands: run a sync cycle now, read the sync status, and give the outbox rows the sync has given up
// on another chance. All three answer the sync status.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_sync_commands(CommandTable& table);

}  // namespace morvika::app
