// The sync cycle: one pass that brings the device and the cloud back into step. Its twelve steps run in a
// fixed order, each behind the same small interface: a step gets the cycle's context, does its store work in
// short holds of the database lock (never across a network wait) and reports nothing, a message, or an error.
// No step failure ends the cycle: the first one becomes the device's `last_error`, and the failure of a step
// whose work the cloud must confirm (the push and the delta syncs) also marks the device offline. At the end
// the cycle records its outcome in `meta` and answers the sync status.
//
// A step lives in its own file under pos/sync/steps/ and is listed once, in order, by sync_steps().
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "db/shared_db.hpp"
#include "pos/store/outbox.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// What the steps of one cycle share.
struct SyncCycleContext {
  db::SharedDb db;
  // The configuration the cycle was started with: its server address and device token. Every network step
  // does nothing when it is not cloud-ready; the local steps run regardless.
  config::Config config;
  // Set by the tenant window while a change of tenant is being confirmed: the push of this cycle waits.
  bool push_held = false;
};

// Nothing, or a message the cycle records as its error when it has none yet; an error is recorded the
// same way (its own message, without its causes).
using StepResult = Result<std::optional<std::string>>;

enum class StepFailure {
  record,          // the cycle records the failure and goes on
  record_offline,  // ... and the device counts as offline for this cycle
};

struct SyncStep {
  std::string_view name;
  // What an error of the step does to the cycle. A message is only recorded, whatever this says.
  StepFailure on_error = StepFailure::record;
  std::function<StepResult(SyncCycleContext&)> run;
};

// The twelve steps in the order a cycle runs them.
std::vector<SyncStep> sync_steps();

// One cycle with the given steps: at most one per database at a time (a start that finds one running
// answers the current status at once). Ends by writing `sync_online`, `last_sync_at` and `last_error` (and
// emptying `last_error_code` when nothing failed) under one hold of the lock; a failing write there is the
// cycle's error. Otherwise answers the status sync_state_read reads afterwards.
Result<SyncStatus> run_sync_steps(const db::SharedDb& shared, const config::Config& config,
                                  std::span<const SyncStep> steps);

// One cycle of sync_steps().
Result<SyncStatus> run_sync_cycle(const db::SharedDb& shared, const config::Config& config);

}  // namespace morvika::pos
