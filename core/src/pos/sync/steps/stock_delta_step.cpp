#include "pos/sync/cloud_request.hpp"
#include "pos/sync/steps/steps.hpp"
#include "pos/sync/stock_delta.hpp"

namespace morvika::pos {

// Stock, recipe and box-menu edits and movements out, their changes in; a failure leaves the device offline.
SyncStep stock_delta_step() {
  return {"stock_delta", StepFailure::record_offline, [](SyncCycleContext& cycle) -> StepResult {
            TRY(stock_delta_sync(cycle.db, cycle.config, *cycle.client));
            return std::optional<std::string>();
          }};
}

}  // namespace morvika::pos
