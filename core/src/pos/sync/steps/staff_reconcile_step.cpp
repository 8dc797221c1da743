#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Not written yet: local staff are checked against the cloud's list here.
SyncStep staff_reconcile_step() {
  return {"staff_reconcile", StepFailure::record, no_step_work};
}

}  // namespace morvika::pos
