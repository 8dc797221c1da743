// Sync commands: run a sync cycle now, read the sync status, and give the outbox rows the sync has given up
// on another chance. All three answer the sync status.
#pragma once

#include "app_context.hpp"
#include "dispatch/command_table.hpp"
#include "pos/sync/sync_cycle.hpp"

namespace morvika::app {

// What every sync run of the application goes by: the context's run limit, and its stop.
pos::SyncRunOptions sync_run_options(const AppContext& ctx);

void register_sync_commands(CommandTable& table);

}  // namespace morvika::app
