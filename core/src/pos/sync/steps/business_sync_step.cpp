/*
 * Wraps the business sync as a step of the sync cycle; its failure leaves the device offline.
 */
#include "pos/sync/business_sync.hpp"
#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

SyncStep business_sync_step() {
  return {"business_sync", StepFailure::record_offline, [](SyncCycleContext& cycle) -> StepResult {
            TRY(sync_businesses(cycle.db, cycle.config, *cycle.client));
            return std::optional<std::string>();
          }};
}

}  // namespace morvika::pos
