/*
 * Runs the steps one after another over a shared context, folds their results into an Outcome and
 * stores it in `meta`. The client made for the run also keeps the tally: after the loop it tells
 * whether time ran out and whether anything was answered. A stop leaves before the outcome is
 * written.
 */
#include "pos/sync/sync_cycle.hpp"

#include "pos/store/meta.hpp"
#include "pos/sync/steps/steps.hpp"
#include "pos/sync/sync_running.hpp"
#include "pos/sync/unflushed_commits.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// Starts online, and nothing sets it back once a step or the end of the run has taken it offline.
struct Outcome {
  std::optional<std::string> first_error;
  bool online = true;

  // The first text wins: if the push fails and the menu sync fails after it, the push's message is
  // kept.
  void record(std::string text) {
    if (!first_error) first_error = std::move(text);
  }
  // What ended the run takes the place of whatever failed before it: it is what staff must be told.
  void end_with(std::string_view text) {
    first_error = std::string(text);
    online = false;
  }
};

// The last sync time is when the cloud last took the device's changes: it moves only with an online end.
Status write_end(db::Db& db, const Outcome& outcome) {
  TRY(meta_set(db, "sync_online", outcome.online ? "1" : "0"));
  if (outcome.online) TRY(meta_set(db, "last_sync_at", now_store()));
  // With an error to record, `last_error_code` is left as it stands; only a run without errors
  // empties it.
  if (outcome.first_error) return meta_set(db, "last_error", *outcome.first_error);
  TRY(meta_set(db, "last_error", ""));
  return meta_set(db, "last_error_code", "");
}

}  // namespace

// The tenant window must stay ahead of the push, because it sets the `push_held` flag for the same
// cycle.
std::vector<SyncStep> sync_steps() {
  std::vector<SyncStep> steps;
  steps.push_back(capabilities_step());
  steps.push_back(staff_reconcile_step());
  steps.push_back(outbox_maintenance_step());
  steps.push_back(tenant_window_step());
  steps.push_back(outbox_push_step());
  steps.push_back(business_sync_step());
  steps.push_back(expense_sync_step());
  steps.push_back(menu_delta_step());
  steps.push_back(stock_delta_step());
  steps.push_back(account_delta_step());
  steps.push_back(tables_pull_step());
  steps.push_back(remote_orders_pull_step());
  return steps;
}

Result<SyncStatus> run_sync_steps(const db::SharedDb& shared, const config::Config& config,
                                  std::span<const SyncStep> steps, const SyncRunOptions& options) {
  return run_sync_cycle_exclusive(shared, [&]() -> Result<SyncStatus> {
    auto client = std::make_shared<SyncRunClient>(http_client_sync(), SyncDeadline(options.limit, options.stop));
    const SyncDeadline& deadline = client->deadline();
    SyncCycleContext cycle{shared, config};
    cycle.client = client;
    Outcome outcome;
    bool out_of_time = false;
    for (const SyncStep& step : steps) {
      if (deadline.stopped()) return fail(std::string(kSyncStopped));
      // The client is asked as well as the clock, since a request can be counted as timed out just
      // before the deadline passes.
      if (deadline.passed() || client->ran_out_of_time()) {
        out_of_time = true;
        break;
      }
      StepResult result = step.run(cycle);
      if (!result) {
        if (step.on_error == StepFailure::record_offline) outcome.online = false;
        outcome.record(result.error().message());
      } else if (*result) {
        outcome.record(std::move(**result));
      }
    }
    if (deadline.stopped()) return fail(std::string(kSyncStopped));
    // Catches a request cut short in the last step. The clock is not asked here: a last step that
    // ends late with no request cut short is no time-out.
    out_of_time = out_of_time || client->ran_out_of_time();

    const bool ready = config::is_cloud_configured(config);
    // A missing configuration outranks a time-out, and both outrank what the steps recorded.
    if (!ready) {
      outcome.end_with(options.not_ready);
    } else if (out_of_time) {
      outcome.end_with(kSyncTimedOut);
    } else if (client->answered() == 0) {
      // Every request went unanswered: the steps recorded why.
      outcome.online = false;
    }
    {
      auto db = shared.lock();
      UnflushedCommits unflushed(*db, commit_flush_level(*db));
      TRY(write_end(*db, outcome));
    }
    if (!ready) return fail(options.not_ready);
    if (out_of_time) return fail(std::string(kSyncTimedOut));
    return sync_state_read(shared);
  });
}

Result<SyncStatus> run_sync_cycle(const db::SharedDb& shared, const config::Config& config,
                                  const SyncRunOptions& options) {
  // Built on the first call and reused by later cycles, so a step must keep its per-cycle state in
  // the context.
  static const std::vector<SyncStep> steps = sync_steps();
  return run_sync_steps(shared, config, steps, options);
}

}  // namespace morvika::pos
