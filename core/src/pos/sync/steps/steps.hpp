// The steps of the sync cycle, in the order it runs them (sync_steps()). Each is made by a function of its
// own file in this directory; a step still to be written does nothing and reports nothing.
#pragma once

#include "pos/sync/sync_cycle.hpp"

namespace morvika::pos {

// 1. The outbox health report and the capabilities, tenant guard and clock skew it answers with.
SyncStep capabilities_step();
// 2. Local staff locked when their cloud account is gone or inactive.
SyncStep staff_reconcile_step();
// 3. The outbox backfills and prunes, under one hold of the lock; never fails.
SyncStep outbox_maintenance_step();
// 4. Holds the push back while a change of tenant is being confirmed.
SyncStep tenant_window_step();
// 5. One batch of the outbox push.
SyncStep outbox_push_step();
// 6. The business list exchanged with the cloud.
SyncStep business_sync_step();
// 7. Expenses pushed.
SyncStep expense_sync_step();
// 8. Menu delta sync.
SyncStep menu_delta_step();
// 9. Stock, recipe and bundle delta sync.
SyncStep stock_delta_step();
// 10. Customer-account delta sync.
SyncStep account_delta_step();
// 11. The table plan pulled.
SyncStep tables_pull_step();
// 12. Orders taken elsewhere pulled, and the remote totals of open checks refreshed.
SyncStep remote_orders_pull_step();

// A step with nothing to do yet.
inline StepResult no_step_work(SyncCycleContext&) {
  return std::optional<std::string>();
}

}  // namespace morvika::pos
