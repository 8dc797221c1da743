#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Not written yet: orders taken elsewhere are pulled here.
SyncStep remote_orders_pull_step() {
  return {"remote_orders_pull", StepFailure::record, no_step_work};
}

}  // namespace morvika::pos
