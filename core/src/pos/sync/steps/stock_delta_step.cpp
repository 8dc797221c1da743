#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Not written yet: stock, recipe and bundle changes are exchanged here.
SyncStep stock_delta_step() {
  return {"stock_delta", StepFailure::record_offline, no_step_work};
}

}  // namespace morvika::pos
