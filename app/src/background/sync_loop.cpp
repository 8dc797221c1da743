/*
 * Turns wake signals into sync cycles on a background thread, one cycle at a time.
 */
#include "background/sync_loop.hpp"

#include "db/shared_db.hpp"

namespace morvika::app {

bool sync_loop_pass(AppContext& ctx, const SyncCycle& cycle) {
  if (!ctx.agent || !ctx.db) return false;
  // Read afresh on each pass, so a pairing made while the loop runs counts from the next wake-up.
  auto config = agent::agent_config_get(*ctx.agent);
  if (!config || !config::is_cloud_configured(*config)) return false;
  (void)cycle(*ctx.db, *config);
  return true;
}

std::jthread start_sync_loop(AppContext& ctx, std::shared_ptr<WakeSignal> wake, SyncCycle cycle,
                             std::chrono::milliseconds settle) {
  return std::jthread([&ctx, wake = std::move(wake), cycle = std::move(cycle), settle](std::stop_token stop) {
    while (wake->wait(stop)) {
      // A stop during the settle sleep ends the thread without another cycle.
      if (!sleep_unless_stopped(stop, settle)) return;
      sync_loop_pass(ctx, cycle);
    }
  });
}

}  // namespace morvika::app
