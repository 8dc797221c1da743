#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Not written yet: customer-account changes are exchanged here.
SyncStep account_delta_step() {
  return {"account_delta", StepFailure::record_offline, no_step_work};
}

}  // namespace morvika::pos
