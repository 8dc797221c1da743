#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Not written yet: expenses go to the cloud here.
SyncStep expense_sync_step() {
  return {"expense_sync", StepFailure::record_offline, no_step_work};
}

}  // namespace morvika::pos
