// Sync commands: run a sync cycle now, read the sync status, and give the outbox rows the sync has given up
// on another chance. All three answer the sync status.
#pragma once

#include "app_context.hpp"
#include "dispatch/command_table.hpp"
#include "pos/sync/sync_cycle.hpp"

namespace morvika::app {

// What every sync run of the application goes by: the context's run limit, and its stop.
pos::SyncRunOptions sync_run_options(const AppContext& ctx);

// The interface event that carries the sync status, as `pos_sync_state` answers it, after every sync run.
inline constexpr std::string_view kSyncStatusEvent = "sync:status-changed";

// Tells the page the sync status as it stands now that a run has ended, however it ended. The page reads
// the status on its own only every so often: without this, a run it did not start (the one after pairing,
// the periodic one, the one after a write) would show only at its next read. A status that cannot be read
// is not sent; the page's own reads go on as before.
void announce_sync_status(const AppContext& ctx);

void register_sync_commands(CommandTable& table);

}  // namespace morvika::app
