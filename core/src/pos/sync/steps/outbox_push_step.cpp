#include "pos/sync/outbox_push.hpp"
#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// A push that cannot reach the cloud (or is refused its token) leaves the device offline.
SyncStep outbox_push_step() {
  return {"outbox_push", StepFailure::record_offline, [](SyncCycleContext& cycle) -> StepResult {
            if (cycle.push_held) return std::optional<std::string>();
            return outbox_push(cycle.db, cycle.config, *cycle.client);
          }};
}

}  // namespace morvika::pos
