#include "pos/sync/outbox_maintenance.hpp"
#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Runs offline too: a lost outbox write is repaired before the push looks at the queue.
SyncStep outbox_maintenance_step() {
  return {"outbox_maintenance", StepFailure::record, [](SyncCycleContext& cycle) -> StepResult {
            auto db = cycle.db.lock();
            outbox_maintenance(*db);
            return std::optional<std::string>();
          }};
}

}  // namespace morvika::pos
