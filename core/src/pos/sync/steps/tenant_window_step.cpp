#include "logging/log.hpp"
#include "pos/store/meta.hpp"
#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {

// While a tenant change is being confirmed, rows queued for the old tenant must not reach the new one.
SyncStep tenant_window_step() {
  return {"tenant_window", StepFailure::record, [](SyncCycleContext& cycle) -> StepResult {
            std::optional<std::string> armed;
            {
              auto db = cycle.db.lock();
              armed = meta_get(*db, "tenant_purge_pending_armed");
            }
            if (armed == "1") {
              log::warn("durnavi_agent_core::pos::sync", "tenant purge dogrulama penceresi — outbox push askida");
              cycle.push_held = true;
            }
            return std::optional<std::string>();
          }};
}

}  // namespace morvika::pos
