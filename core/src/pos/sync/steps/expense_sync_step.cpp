/*
 * Wraps the expense sync as a step of the sync cycle; an error from it leaves the device offline.
 */
#include "pos/sync/expense_sync.hpp"
#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

SyncStep expense_sync_step() {
  return {"expense_sync", StepFailure::record_offline, [](SyncCycleContext& cycle) -> StepResult {
            TRY(sync_expenses(cycle.db, cycle.config, *cycle.client));
            return std::optional<std::string>();
          }};
}

}  // namespace morvika::pos
