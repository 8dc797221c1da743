#include "pos/sync/cloud_request.hpp"
#include "pos/sync/menu_delta.hpp"
#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Menu edits out, the cloud's menu changes and campaigns in; a failure leaves the device offline.
SyncStep menu_delta_step() {
  return {"menu_delta", StepFailure::record_offline, [](SyncCycleContext& cycle) -> StepResult {
            TRY(menu_delta_sync(cycle.db, cycle.config, *cycle.client));
            return std::optional<std::string>();
          }};
}

}  // namespace morvika::pos
