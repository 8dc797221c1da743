#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Not written yet: the health report goes out and the capabilities come back here.
SyncStep capabilities_step() {
  return {"capabilities", StepFailure::record, no_step_work};
}

}  // namespace morvika::pos
