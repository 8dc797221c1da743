#include "pos/sync/sync_cycle.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>

#include "core/pos/sync/sync_fixture.hpp"
#include "pos/sync/sync_running.hpp"
#include "support/log_capture.hpp"
#include "util/clock.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

StepResult nothing(SyncCycleContext&) {
  return std::optional<std::string>();
}

SyncStep step_failing(std::string_view name, StepFailure kind, std::string message) {
  return {name, kind, [message](SyncCycleContext&) -> StepResult { return fail(Error(message, Error("ayrinti"))); }};
}

SyncStep step_saying(std::string_view name, std::string message) {
  return {name, StepFailure::record, [message](SyncCycleContext&) -> StepResult { return message; }};
}

class SyncCycle : public testing::SyncFixture {
 protected:
  Result<SyncStatus> run(const std::vector<SyncStep>& steps) { return run_sync_steps(shared(), config, steps); }
};

// A step that asks the cloud something through the cycle's client; the fake answers 404, an answer.
const SyncStep asks_the_cloud{"asks", StepFailure::record, [](SyncCycleContext& c) -> StepResult {
                                TRY(cloud_get(*c.client, c.config, "/api/v1/pos/ping"));
                                return std::optional<std::string>();
                              }};

TEST_F(SyncCycle, TheFirstFailureIsRecordedAndSomeStepsTakeTheDeviceOffline) {
  // A step that writes the error texts itself, as the tenant guard and the push do while a cycle runs.
  const SyncStep writes_errors{"writes", StepFailure::record, [](SyncCycleContext& c) -> StepResult {
                                 auto db = c.db.lock();
                                 (void)meta_set(*db, "last_error", "ara durum");
                                 (void)meta_set(*db, "last_error_code", "tenant_check");
                                 return std::optional<std::string>();
                               }};
  struct Case {
    std::string name;
    std::vector<SyncStep> steps;
    std::string online, last_error, last_error_code;
  } cases[] = {
      {"nothing fails", {writes_errors, asks_the_cloud, {"ok", StepFailure::record, nothing}}, "1", "", ""},
      {"only a pull fails",
       {writes_errors, asks_the_cloud, step_failing("tables_pull", StepFailure::record, "masalar alinamadi")},
       "1",
       "masalar alinamadi",
       "tenant_check"},
      {"the earliest failure wins, a later one still takes the device offline",
       {step_failing("capabilities", StepFailure::record, "ilk"), asks_the_cloud,
        step_failing("menu_delta", StepFailure::record_offline, "ikinci")},
       "0",
       "ilk",
       "(none)"},
      {"a message counts as a failure but keeps the device online",
       {step_saying("push", "HTTP 503"), asks_the_cloud, step_failing("tables_pull", StepFailure::record, "sonra")},
       "1",
       "HTTP 503",
       "(none)"},
      {"nothing fails, but the cloud was never asked: nothing says it is there", {writes_errors}, "0", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store.lock()->exec("DELETE FROM meta WHERE key IN ('last_error', 'last_error_code', 'last_sync_at')"));
    auto status = run(c.steps);
    ASSERT_TRUE(status.has_value()) << status.error().chain();
    EXPECT_EQ(meta("sync_online"), c.online);
    EXPECT_EQ(meta("last_error"), c.last_error);
    EXPECT_EQ(meta("last_error_code"), c.last_error_code);
    // The last sync time moves only with an online end.
    if (c.online == "1") {
      EXPECT_TRUE(parse_rfc3339(meta("last_sync_at")).has_value());
    } else {
      EXPECT_EQ(meta("last_sync_at"), "(none)");
    }
    EXPECT_EQ(status->online, c.online == "1");
    EXPECT_EQ(status->last_error, c.last_error.empty() ? std::nullopt : std::optional(c.last_error));
  }
}

TEST_F(SyncCycle, AFailedEndWriteFailsTheCycle) {
  const SyncStep breaks_meta{"breaks", StepFailure::record, [](SyncCycleContext& c) -> StepResult {
                               (void)c.db.lock()->exec("DROP TABLE meta");
                               return std::optional<std::string>();
                             }};
  auto status = run({breaks_meta});
  ASSERT_FALSE(status.has_value());
  EXPECT_NE(status.error().chain().find("meta"), std::string::npos) << status.error().chain();
  EXPECT_FALSE(sync_is_running(shared()));
}

TEST_F(SyncCycle, ASecondCycleMeanwhileAnswersTheStatusWithoutRunning) {
  std::mutex m;
  std::condition_variable cv;
  int runs = 0;
  bool release = false;
  const SyncStep held{"held", StepFailure::record, [&](SyncCycleContext&) -> StepResult {
                        std::unique_lock lock(m);
                        ++runs;
                        cv.notify_all();
                        cv.wait(lock, [&] { return release; });
                        return std::string("bitti");
                      }};
  set_meta("last_error", "onceki");
  auto first = std::async(std::launch::async, [&] { return run({held}); });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return runs == 1; }));
  }
  EXPECT_TRUE(sync_is_running(shared()));
  auto second = run({held});
  ASSERT_TRUE(second.has_value());
  // Not what the last run left, which would read as its outcome: a run is in flight.
  EXPECT_EQ(second->last_error, "senkron sürüyor");
  EXPECT_FALSE(second->online);
  {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  }
  auto ended = first.get();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->last_error, "bitti");
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(sync_is_running(shared()));
}

// The steps of a real cycle, with every step that needs the network made to fail with its own name.
std::vector<SyncStep> with_network_failing() {
  std::vector<SyncStep> steps = sync_steps();
  for (auto& step : steps) {
    if (step.name == "outbox_maintenance" || step.name == "tenant_window" || step.name == "outbox_push") continue;
    step = step_failing(step.name, step.on_error, std::string(step.name) + " hatasi");
  }
  return steps;
}

class SyncCycleWithStore : public SyncCycle {
 protected:
  // The device was last in step with the cloud the evening before.
  void SetUp() override {
    set_clock(std::make_shared<ManualClock>(*parse_rfc3339("2026-03-07T11:00:00Z")));
    set_meta("sync_online", "1");
    set_meta("last_sync_at", "2026-03-06T18:00:00+00:00");
  }
  void TearDown() override { set_clock(nullptr); }

  // A check closed three days ago whose close was never queued.
  std::int64_t closed_check() { return add_check(5, "2026-03-04T10:00:00+00:00"); }
  std::int64_t close_rows() {
    return store.lock()
        ->query_value<std::int64_t>("SELECT COUNT(*) FROM sync_queue WHERE operation = 'session.close'")
        .value()
        .value_or(0);
  }
};

TEST_F(SyncCycleWithStore, EveryNetworkStepFailingStillMaintainsAndRecordsTheEarliest) {
  closed_check();
  cloud.on("POST", "/api/v1/pos/sessions/5/close", testing::dropped_connection());
  auto status = run(with_network_failing());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(close_rows(), 1);
  EXPECT_EQ(cloud.requests().size(), 1u);  // the backfilled close was pushed, and got no answer
  EXPECT_EQ(meta("last_error"), "capabilities hatasi");
  EXPECT_EQ(meta("sync_online"), "0");
  EXPECT_EQ(meta("last_sync_at"), "2026-03-06T18:00:00+00:00");
}

// Without a configuration that reaches the cloud the cycle still does its local upkeep, but it sent nothing:
// it says so, and claims neither a connection nor a sync.
TEST_F(SyncCycleWithStore, WithoutTheCloudOnlyTheLocalStepsRunAndTheRunSaysNothingWasSent) {
  closed_check();
  set_meta("last_error_code", "unauthorized");
  config.device_token.clear();
  SyncRunOptions options;
  options.not_ready = "anahtar okunamadi — hicbir kayit gonderilmedi";
  struct Case {
    bool own_reason;
    std::string told;
  } cases[] = {{false, std::string(kSyncNotConfigured)}, {true, options.not_ready}};
  for (const auto& [own_reason, told] : cases) {
    SCOPED_TRACE(told);
    auto status = own_reason ? run_sync_cycle(shared(), config, options) : run_sync_cycle(shared(), config);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().chain(), told);
    EXPECT_EQ(meta("sync_online"), "0");
    EXPECT_EQ(meta("last_error"), told);
    EXPECT_EQ(meta("last_error_code"), "unauthorized");
    EXPECT_EQ(meta("last_sync_at"), "2026-03-06T18:00:00+00:00");
  }
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(close_rows(), 1);
  EXPECT_FALSE(sync_is_running(shared()));
}

// A cloud that takes the requests and never answers, and one that answers too slowly for the whole run:
// the run ends at its deadline with the time-out, starts no step after it, and records the device offline
// without moving its last sync time.
TEST_F(SyncCycleWithStore, ASilentOrSlowCloudEndsTheRunAtItsDeadline) {
  struct Case {
    const char* what;
    std::function<void(testing::FakeCloud&)> script;
  } cases[] = {
      {"takes every request and never answers", [](testing::FakeCloud& c) { c.hold_every_request(); }},
      {"answers each request after 300 ms",
       [](testing::FakeCloud& c) {
         for (const char* method : {"GET", "POST"})
           c.on_match(method, ".*", [](const testing::RecordedRequest&) {
             return CannedResponse{404, "", "application/json", {}, false, std::chrono::milliseconds(300)};
           });
       }},
  };
  queue("alert", 1, "pos.audit_alert");
  SyncRunOptions options;
  options.limit = std::chrono::milliseconds(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeCloud quiet;
    c.script(quiet);
    config.api_base = quiet.base_url();
    auto status = run_sync_cycle(shared(), config, options);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().chain(), kSyncTimedOut);
    EXPECT_EQ(meta("sync_online"), "0");
    EXPECT_EQ(meta("last_error"), kSyncTimedOut);
    EXPECT_EQ(meta("last_sync_at"), "2026-03-06T18:00:00+00:00");
    EXPECT_FALSE(sync_is_running(shared()));
    // The run stopped starting steps: the last one never asked.
    for (const auto& r : quiet.requests()) EXPECT_NE(r.path, "/api/v1/pos/orders/pull");
  }
}

// The program stopping abandons the run and its request in flight at once, and records nothing of it.
TEST_F(SyncCycleWithStore, AStopAbandonsTheRunWhileItsRequestWaits) {
  cloud.hold_every_request();
  std::stop_source stop;
  SyncRunOptions options;
  options.limit = std::chrono::minutes(10);
  options.stop = stop.get_token();
  auto run = std::async(std::launch::async, [&] { return run_sync_cycle(shared(), config, options); });
  EXPECT_EQ(cloud.wait_for_held(1), 1u);
  stop.request_stop();
  auto status = run.get();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().chain(), kSyncStopped);
  EXPECT_EQ(meta("sync_online"), "1");
  EXPECT_EQ(meta("last_sync_at"), "2026-03-06T18:00:00+00:00");
  EXPECT_FALSE(sync_is_running(shared()));
}

TEST_F(SyncCycleWithStore, APendingTenantChangeHoldsThePushBack) {
  cloud.serve_push_endpoints();
  queue("alert", 1, "pos.audit_alert");
  testing::ScopedLogCapture logs;
  for (std::string armed : {"1", "0"}) {
    set_meta("tenant_purge_pending_armed", armed);
    ASSERT_TRUE(run_sync_cycle(shared(), config).has_value());
  }
  EXPECT_EQ(logs.count_containing("tenant purge dogrulama penceresi — outbox push askida"), 1u);
  // Only the push waits: every other step asks the cloud in both cycles.
  auto times = [&](std::string_view request) { return std::ranges::count(sent(), std::string(request)); };
  EXPECT_EQ(times("POST /api/v1/pos/audit-alert"), 1);
  for (std::string_view other :
       {"GET /api/v1/pos/capabilities", "GET /api/v1/pos/staff", "POST /api/v1/pos/businesses/sync",
        "GET /api/v1/pos/tables", "GET /api/v1/pos/orders/pull"})
    EXPECT_EQ(times(other), 2) << other;
}

}  // namespace
}  // namespace morvika::pos
