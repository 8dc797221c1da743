// The outbox push end to end: 1,000 queued order creates pushed to a fake cloud on loopback through sync
// cycles (at most 50 rows a cycle, so 20 cycles, each with its maintenance and status writes; the pulls have
// nothing to do), against the same 1,000 POSTs sent directly with the project's HTTP client. The ratio shows
// what the sync engine adds over the bare requests: selection, the cloud-id and acknowledgement writes, the
// backfills and prunes, and the status of each cycle. The table's time of the first is the push's own.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.hpp"
#include "config/config.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/sync/cloud_request.hpp"
#include "pos/sync/sync_cycle.hpp"
#include "util/http.hpp"
#include "util/ids.hpp"

namespace {

using namespace morvika;
using morvika::bench::ScratchDir;

constexpr int kRows = 1'000;
constexpr std::string_view kToken = "cihaz-jetonu";

// An order of two lines as the send command queues it.
std::string order_payload(int i) {
  Json line = {{"business_id", 1},       {"line_total", 90.0},  {"menu_item_uid", "9f0c1e2a-menu-kebap"},
               {"modifiers", Json::array()}, {"name", "Adana Kebap"}, {"note", nullptr},
               {"qty", 2},               {"unit_price", 45.0}};
  Json tea = line;
  tea["name"] = "Çay";
  tea["unit_price"] = 12.5;
  tea["line_total"] = 25.0;
  Json payload = {{"client_request_id", derive_idempotency_key("order.create", i, "bench")},
                  {"created_at", "2026-03-07T11:05:00.250+00:00"},
                  {"items", Json::array({line, tea})},
                  {"local_order_ref", "POS-" + std::to_string(i)},
                  {"session_ref", {{"local", i}, {"server", nullptr}}},
                  {"subtotal", 115.0},
                  {"table_no", std::to_string(i % 40 + 1)},
                  {"total", 115.0}};
  return to_text(payload);
}

struct PushSetup {
  ScratchDir dir;
  db::SharedDb shared = morvika::bench::open_quiet_store(dir);
  testing::FakeCloud cloud;
  config::Config config;
  std::vector<std::string> payloads;

  PushSetup() {
    cloud.serve_push_endpoints();
    config.api_base = cloud.base_url();
    config.device_token = std::string(kToken);
    for (int i = 0; i < kRows; ++i) payloads.push_back(order_payload(i));
    auto db = shared.lock();
    auto tx = db->begin().value();
    for (int i = 0; i < kRows; ++i) {
      if (!db->run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, created_at) "
                   "VALUES(0, 1, ?1, ?2, '2026-03-07T11:05:00+00:00')",
                   i, "POS-" + std::to_string(i)))
        std::abort();
    }
    if (!tx.commit()) std::abort();
  }

  // Every order queued again and not yet known to the cloud.
  bool queue_all() {
    auto db = shared.lock();
    auto tx = db->begin();
    if (!tx) return false;
    if (!db->exec("DELETE FROM sync_queue; DELETE FROM sync_acks; UPDATE orders SET server_id = NULL")) return false;
    std::vector<std::int64_t> ids;
    {
      auto st = db->query("SELECT local_id FROM orders ORDER BY local_id");
      if (!st) return false;
      while (st->step().value_or(false)) ids.push_back(st->get<std::int64_t>(0));
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (!db->run("INSERT INTO sync_queue(entity_type, entity_local_id, operation, payload_json, idempotency_key, "
                   "created_at) VALUES('order', ?1, 'order.create', ?2, ?3, '2026-03-07T11:05:00+00:00')",
                   ids[i], payloads[i], derive_idempotency_key("order.create", ids[i], "bench")))
        return false;
    }
    return tx->commit().has_value();
  }
};

void BM_OutboxPush1000_SyncCycles(benchmark::State& state) {
  PushSetup setup;
  for (auto _ : state) {
    state.PauseTiming();
    if (!setup.queue_all()) state.SkipWithError("queue");
    state.ResumeTiming();
    for (;;) {
      auto status = pos::run_sync_cycle(setup.shared, setup.config);
      if (!status) {
        state.SkipWithError(status.error().chain().c_str());
        break;
      }
      if (status->pending == 0) break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OutboxPush1000_SyncCycles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OutboxPush1000_DirectHttp(benchmark::State& state) {
  PushSetup setup;
  auto client = make_http_client();
  const std::string url = setup.cloud.base_url() + "/api/v1/pos/orders";
  for (auto _ : state) {
    for (const auto& payload : setup.payloads) {
      HttpRequest req;
      req.method = "POST";
      req.url = url;
      req.timeout = pos::kSyncRequestTimeout;
      req.bearer(kToken);
      req.json(parse_json(payload).value());
      auto res = client->send(req);
      if (!res || !res->ok()) state.SkipWithError("post");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OutboxPush1000_DirectHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

MORVIKA_BENCH_RATIO("outbox_push/direct_http", "BM_OutboxPush1000_SyncCycles", "BM_OutboxPush1000_DirectHttp");

}  // namespace
