#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Not written yet: the business list is exchanged here.
SyncStep business_sync_step() {
  return {"business_sync", StepFailure::record_offline, no_step_work};
}

}  // namespace morvika::pos
