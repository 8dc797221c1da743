#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// Not written yet: the table plan is pulled here.
SyncStep tables_pull_step() {
  return {"tables_pull", StepFailure::record, no_step_work};
}

}  // namespace morvika::pos
