#include "pos/sync/account_delta.hpp"
#include "pos/sync/cloud_request.hpp"
#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Customer-account records out, account and transaction changes in; a failure leaves the device offline.
SyncStep account_delta_step() {
  return {"account_delta", StepFailure::record_offline, [](SyncCycleContext& cycle) -> StepResult {
            TRY(ar_delta_sync(cycle.db, cycle.config, *cycle.client));
            return std::optional<std::string>();
          }};
}

}  // namespace morvika::pos
