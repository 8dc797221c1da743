#include <gtest/gtest.h>

#include <future>

#include "app/command_fixture.hpp"
#include "commands/common.hpp"
#include "commands/sync.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/recording_emitter.hpp"
#include "pos/store/meta.hpp"
#include "pos/sync/sync_cycle.hpp"
#include "support/must.hpp"

namespace morvika::app {
namespace {

using testing::CannedResponse;

class SyncCommands : public testing::CommandFixture {
 protected:
  void queue(std::string_view operation, std::int64_t attempts, std::optional<std::string> error = std::nullopt) {
    testing::must(lock()->run("INSERT INTO sync_queue(entity_type, entity_local_id, operation, payload_json, "
                              "idempotency_key, attempts, last_error, created_at) VALUES('x', 1, ?1, '{}', "
                              "'k-' || (SELECT COUNT(*) FROM sync_queue), ?2, ?3, '2026-03-07T09:00:00+00:00')",
                              operation, attempts, error),
                  "queue");
  }
  void connect(const std::string& base) {
    config::Config c = default_agent_config();
    c.api_base = base;
    c.device_token = "jeton";
    ctx.agent->replace_config(c);
  }
};

TEST_F(SyncCommands, TheStatusCountsWhatWaitsWhatDiedAndWhatWasRefused) {
  EXPECT_EQ(call("pos_sync_state"),
            R"({"pending":0,"dead":0,"dead_other":0,"pending_financial":0,"online":false,"last_sync_at":null,)"
            R"("last_error":null,"blocked":0,"blocked_reason":null,"last_error_code":null,"clock_skew_seconds":null})");
  queue("order.create", 50, "HTTP 400");
  queue("loyalty.stamp", 50, "sadakat kalici red HTTP 400");
  queue("orders.legacy", 49);
  queue("stock.upsert", 0, "yetki: stok kapalı");
  Json status = value("pos_sync_state");
  EXPECT_EQ(status["pending"], 4);
  EXPECT_EQ(status["dead"], 1);
  EXPECT_EQ(status["dead_other"], 1);
  EXPECT_EQ(status["pending_financial"], 1);
  EXPECT_EQ(status["blocked"], 1);
  EXPECT_EQ(status["blocked_reason"], " stok kapalı");

  // Only dead rows start again; the refused one keeps its note.
  Json requeued = value("pos_outbox_requeue_dead");
  EXPECT_EQ(requeued["dead"], 0);
  EXPECT_EQ(requeued["dead_other"], 0);
  EXPECT_EQ(requeued["pending"], 4);
  EXPECT_EQ(requeued["blocked"], 1);
  auto attempts = testing::must(
      lock()->query_value<std::string>("SELECT group_concat(state, ' | ') FROM (SELECT attempts || ':' || "
                                       "COALESCE(last_error, '-') AS state FROM sync_queue ORDER BY id)"),
      "rows");
  EXPECT_EQ(attempts, "0:- | 0:- | 49:- | 0:yetki: stok kapalı");
}

TEST_F(SyncCommands, SyncNowRunsOneCycleWithTheAgentsConfiguration) {
  queue("pos.audit_alert", 0);
  // Without a cloud: only the local upkeep, and the answer says nothing was sent.
  EXPECT_EQ(error("pos_sync_now"), pos::kSyncNotConfigured);
  Json local = value("pos_sync_state");
  EXPECT_EQ(local["pending"], 1);
  EXPECT_EQ(local["online"], false);
  EXPECT_EQ(local["last_sync_at"], nullptr);
  EXPECT_EQ(local["last_error"], std::string(pos::kSyncNotConfigured));

  testing::FakeCloud cloud;
  cloud.serve_push_endpoints();
  connect(cloud.base_url());
  Json pushed = value("pos_sync_now");
  EXPECT_EQ(pushed["pending"], 0);
  EXPECT_EQ(pushed["online"], true);
  // Every request of the cycle carries the device token; the row went out once.
  auto requests = cloud.requests();
  EXPECT_EQ(std::ranges::count_if(requests, [](const auto& r) { return r.path == "/api/v1/pos/audit-alert"; }), 1);
  for (const auto& r : requests) EXPECT_EQ(r.header("Authorization"), "Bearer jeton") << r.path;

  cloud.on("POST", "/api/v1/pos/audit-alert", CannedResponse{401, ""});
  queue("pos.audit_alert", 0);
  Json refused = value("pos_sync_now");
  EXPECT_EQ(refused["online"], false);
  EXPECT_EQ(refused["last_error"], "senkron yetki hatasi (401)");
  EXPECT_EQ(refused["last_error_code"], "unauthorized");
  // Only the run the cloud took moved the last sync time.
  EXPECT_EQ(refused["last_sync_at"], pushed["last_sync_at"]);
}

// The page reads the status only every so often: each run tells it how it ended, with what the status command
// would answer then, however the run ended.
TEST_F(SyncCommands, EveryRunTellsThePageTheStatusItLeft) {
  auto emitter = std::make_shared<testing::RecordingEmitter>();
  ctx.events = emitter;
  testing::FakeCloud cloud;
  cloud.serve_push_endpoints();
  queue("pos.audit_alert", 0);
  struct Case {
    std::string_view what;
    std::function<void()> before;
    bool online;
  };
  const Case cases[] = {
      {"not paired", [] {}, false},
      {"paired, the cloud answers", [&] { connect(cloud.base_url()); }, true},
      {"the cloud refuses the key", [&] {
         cloud.on("POST", "/api/v1/pos/audit-alert", CannedResponse{401, ""});
         queue("pos.audit_alert", 0);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    const std::size_t seen = emitter->events().size();
    (void)answer("pos_sync_now");
    auto events = emitter->events();
    ASSERT_EQ(events.size(), seen + 1);
    EXPECT_EQ(events.back().name, kSyncStatusEvent);
    EXPECT_EQ(events.back().payload, call("pos_sync_state"));
    EXPECT_EQ(Json::parse(events.back().payload)["online"], c.online);
  }
  // Reading the status tells nothing: only a run does.
  const std::size_t after_runs = emitter->events().size();
  (void)call("pos_sync_state");
  EXPECT_EQ(emitter->events().size(), after_runs);
}

// A sync asked for just after the start, while the start still reads the configuration, would find none:
// it waits for it, and when it does not come in time it says the sync is not ready, sending nothing and
// claiming nothing.
TEST_F(SyncCommands, ASyncAskedBeforeTheConfigurationIsReadWaitsForIt) {
  testing::FakeCloud cloud;
  cloud.serve_push_endpoints();
  queue("pos.audit_alert", 0);
  ctx.agent->begin_config_load();

  ctx.sync_config_wait = std::chrono::milliseconds(0);
  const std::string not_ready = error("pos_sync_now");
  EXPECT_TRUE(not_ready.starts_with("Senkron henüz hazır değil")) << not_ready;
  Json state = value("pos_sync_state");
  EXPECT_EQ(state["online"], false);
  EXPECT_EQ(state["last_error"], not_ready);
  EXPECT_EQ(state["last_sync_at"], nullptr);
  EXPECT_TRUE(cloud.requests().empty());

  // Waited for, the sync goes out with the configuration the start brings, however the two meet.
  ctx.sync_config_wait = std::chrono::minutes(10);
  auto synced = std::async(std::launch::async, [this] { return answer("pos_sync_now"); });
  connect(cloud.base_url());
  ctx.agent->end_config_load();
  auto answered = synced.get();
  ASSERT_TRUE(answered.has_value()) << answered.error();
  Json status = Json::parse(to_text(*answered));
  EXPECT_EQ(status["online"], true);
  EXPECT_EQ(status["pending"], 0);
  EXPECT_EQ(status["last_error"], nullptr);
  EXPECT_TRUE(status["last_sync_at"].is_string());
  auto requests = cloud.requests();
  EXPECT_EQ(std::ranges::count_if(requests, [](const auto& r) { return r.path == "/api/v1/pos/audit-alert"; }), 1);
}

// A paired device whose key cannot be read (a locked keyring): a sync sends nothing and says why, and the
// status stops saying "online" at once, whatever an earlier run recorded.
TEST_F(SyncCommands, AnUnreadableDeviceKeySendsNothingAndTheStatusSaysSo) {
  testing::FakeCloud cloud;
  cloud.serve_push_endpoints();
  queue("pos.audit_alert", 0);
  {
    auto db = lock();
    testing::must(pos::meta_set(*db, "sync_online", "1"), "meta");
    testing::must(pos::meta_set(*db, "last_sync_at", "2026-03-06T18:00:00+00:00"), "meta");
  }
  connect(cloud.base_url());
  config::Config locked = *ctx.agent->config();
  locked.device_token.clear();
  ctx.agent->replace_config(locked);
  ctx.agent->set_token_problem("anahtarlık kilitli");
  const std::string told =
      "Cihaz anahtarı okunamadı: anahtarlık kilitli — senkron yapılamadı, hiçbir kayıt gönderilmedi";

  for (std::string_view command : {"pos_sync_state", "pos_outbox_requeue_dead"}) {
    Json before = value(std::string(command));
    EXPECT_EQ(before["online"], false) << command;
    EXPECT_EQ(before["last_error"], told) << command;
  }
  EXPECT_EQ(error("pos_sync_now"), told);
  Json after = value("pos_sync_state");
  EXPECT_EQ(after["online"], false);
  EXPECT_EQ(after["last_error"], told);
  EXPECT_EQ(after["last_sync_at"], "2026-03-06T18:00:00+00:00");
  EXPECT_EQ(after["pending"], 1);
  EXPECT_TRUE(cloud.requests().empty());

  // The key in hand again, the sync goes out and the status is the cloud's once more.
  ctx.agent->set_token_problem(std::nullopt);
  connect(cloud.base_url());
  EXPECT_EQ(value("pos_sync_now")["online"], true);
  EXPECT_EQ(value("pos_sync_state")["last_error"], nullptr);
}

// A cloud that takes the sync's requests and never answers: the sync answers with the time-out once its run
// limit is spent, after one unanswered request, and the device is recorded offline.
TEST_F(SyncCommands, ACloudThatNeverAnswersEndsTheSyncAtItsLimit) {
  testing::FakeCloud silent;
  silent.hold_every_request();
  connect(silent.base_url());
  ctx.sync_run_limit = std::chrono::milliseconds(500);
  EXPECT_EQ(error("pos_sync_now"), pos::kSyncTimedOut);
  Json state = value("pos_sync_state");
  EXPECT_EQ(state["online"], false);
  EXPECT_EQ(state["last_error"], std::string(pos::kSyncTimedOut));
  EXPECT_EQ(state["last_sync_at"], nullptr);
  EXPECT_EQ(silent.wait_for_requests(1), 1u);
}

// While a run is in flight (a silent cloud may hold it for a minute) neither a second start nor the status reads
// as a success the run has not had: both say that a sync is running.
TEST_F(SyncCommands, ARunInFlightIsNeverReadAsASuccess) {
  std::future<std::string> first;
  {
    testing::FakeCloud silent;
    silent.hold_every_request();
    connect(silent.base_url());
    testing::must(pos::meta_set(*lock(), "sync_online", "1"), "an earlier run went well");
    ctx.sync_run_limit = std::chrono::seconds(120);
    first = std::async(std::launch::async, [&] { return call("pos_sync_now"); });
    ASSERT_GE(silent.wait_for_held(1), 1u);
    for (const char* command : {"pos_sync_now", "pos_sync_state"}) {
      Json state = value(command);
      EXPECT_EQ(state["online"], false) << command;
      EXPECT_EQ(state["last_error"], "senkron sürüyor") << command;
    }
  }  // the cloud goes: its held requests end unanswered, and so does the run
  first.get();
  EXPECT_NE(value("pos_sync_state")["last_error"], "senkron sürüyor");
}

}  // namespace
}  // namespace morvika::app
