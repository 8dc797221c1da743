#include "commands/sync.hpp"

#include "commands/common.hpp"
#include "pos/sync/outbox_marks.hpp"
#include "pos/sync/sync_cycle.hpp"

namespace morvika::app {
namespace {

// The cycle decides everything itself: without a cloud configuration it only does its local upkeep, and
// while another cycle runs it answers the status at once.
Result<pos::SyncStatus> sync_now(AppContext& ctx) {
  return pos::run_sync_cycle(app_db(ctx), agent_config_or_default(ctx));
}

Result<pos::SyncStatus> sync_state(AppContext& ctx) {
  return pos::sync_state_read(app_db(ctx));
}

// Nothing is sent here: the next cycle pushes the requeued rows, oldest first.
Result<pos::SyncStatus> requeue_dead(AppContext& ctx) {
  {
    auto db = app_db(ctx).lock();
    TRY(pos::outbox_requeue_dead(*db));
  }
  return pos::sync_state_read(app_db(ctx));
}

}  // namespace

void register_sync_commands(CommandTable& table) {
  table.bind("pos_sync_now", sync_now);
  table.bind("pos_sync_state", sync_state);
  table.bind("pos_outbox_requeue_dead", requeue_dead);
}

}  // namespace morvika::app
