#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "commands/common.hpp"
#include "fakes/fake_cloud.hpp"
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
  // Without a cloud: only the local upkeep, and the device counts as online.
  Json local = value("pos_sync_now");
  EXPECT_EQ(local["pending"], 1);
  EXPECT_EQ(local["online"], true);
  EXPECT_TRUE(local["last_sync_at"].is_string());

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
}

}  // namespace
}  // namespace morvika::app
