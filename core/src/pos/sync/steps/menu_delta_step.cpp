#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Not written yet: menu changes are exchanged here.
SyncStep menu_delta_step() {
  return {"menu_delta", StepFailure::record_offline, no_step_work};
}

}  // namespace morvika::pos
