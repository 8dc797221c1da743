// The sync cycle: one pass that brings the device and the cloud back into step. Its twelve steps run in a
// fixed order, each behind the same small interface: a step gets the cycle's context, does its store work in
// short holds of the database lock (never across a network wait) and reports nothing, a message, or an error.
// No step failure ends the cycle: the first one becomes the device's `last_error`, and the failure of a step
// whose work the cloud must confirm (the push and the delta syncs) also marks the device offline. At the end
// the cycle records its outcome in `meta` and answers the sync status.
//
// The device counts as online, and its last sync time moves, only when the cloud answered the cycle: a
// cycle without a configuration that reaches the cloud does its local upkeep, records the device offline
// with the reason and fails with it; a cycle whose requests all went unanswered ends offline. The whole run
// has a deadline (sync_deadline.hpp): once it has passed no further step starts, and the run records and
// fails with the time-out. A stop (the program ending) abandons the run at once, writing nothing more.
//
// A step lives in its own file under pos/sync/steps/ and is listed once, in order, by sync_steps().
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "db/shared_db.hpp"
#include "pos/store/outbox.hpp"
#include "pos/sync/cloud_request.hpp"
#include "pos/sync/sync_deadline.hpp"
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
  // What every network step sends through. The cycle puts its own here, which carries the run's deadline
  // and stop to each request; a step run on its own (tests) gets a plain client.
  std::shared_ptr<HttpClient> client = http_client_sync();
};

// What a cycle whose configuration does not reach the cloud answers, unless its caller knows better why.
inline constexpr std::string_view kSyncNotConfigured =
    "Senkron yapılamadı: cihaz buluta bağlı değil (sunucu adresi ya da cihaz anahtarı yok) — hiçbir kayıt "
    "gönderilmedi";

struct SyncRunOptions {
  // The whole run's time; see SyncDeadline.
  std::chrono::milliseconds limit = kSyncRunLimit;
  // Requested when the program stops: the run and its request in flight are abandoned at once.
  std::stop_token stop;
  // Why nothing can be sent when the configuration is not cloud-ready: recorded as `last_error` and the
  // run's error.
  std::string not_ready = std::string(kSyncNotConfigured);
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
// answers the current status at once). Ends by writing `sync_online`, `last_error` (and emptying
// `last_error_code` when nothing failed) and, when the device ends online, `last_sync_at`, under one hold
// of the lock; a failing write there is the cycle's error. A cycle that could not reach the cloud for want
// of a configuration, or ran out of time, fails with that reason once it is recorded; a stopped one fails
// with kSyncStopped and records nothing. Otherwise answers the status sync_state_read reads afterwards.
Result<SyncStatus> run_sync_steps(const db::SharedDb& shared, const config::Config& config,
                                  std::span<const SyncStep> steps, const SyncRunOptions& options = {});

// One cycle of sync_steps().
Result<SyncStatus> run_sync_cycle(const db::SharedDb& shared, const config::Config& config,
                                  const SyncRunOptions& options = {});

}  // namespace morvika::pos
