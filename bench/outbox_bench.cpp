// Queueing outbox rows: every command that changes what the cloud must learn ends in outbox_enqueue, often
// several times (an order, its status, an alert). Both benchmarks queue the same 10,000 rows with the same
// values (the time stamp is taken per row on both sides, as the writer does) inside one transaction each, so
// the ratio of the two shows what the store layer adds over the bare SQLite API. The commit's full sync is
// left out of the timing: it is the same on both sides and would hide the difference.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/store.hpp"
#include "util/ids.hpp"
#include "util/timestamp.hpp"

namespace {

using morvika::bench::ScratchDir;

namespace fs = std::filesystem;
using namespace morvika;

constexpr int kRows = 10'000;

struct Mutation {
  std::int64_t order_id;
  std::string payload;
  std::string key;
};

// Order status changes as the table-service commands write them.
std::vector<Mutation> mutations() {
  std::vector<Mutation> out;
  out.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    std::string key = derive_idempotency_key("order.status", i, "hazir");
    Json payload = {{"idempotency_key", key},
                    {"order_local_id", i},
                    {"queue_status", "hazir"},
                    {"status", "ready"},
                    {"table_no", std::to_string(i % 40 + 1)},
                    {"updated_at", "2026-03-07T11:05:00.250+00:00"}};
    out.push_back({i, to_text(payload), std::move(key)});
  }
  return out;
}

struct OutboxStore {
  ScratchDir dir;
  db::SharedDb shared;
  std::vector<Mutation> rows = mutations();
  OutboxStore() : shared(pos::store_open(dir.file("pos.db")).value()) {}
};

void must(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

void BM_OutboxEnqueue10k_Store(benchmark::State& state) {
  OutboxStore store;
  auto db = store.shared.lock();
  for (auto _ : state) {
    state.PauseTiming();
    must(db->exec("DELETE FROM sync_queue").has_value(), state, "clear");
    auto tx = db->begin().value();
    state.ResumeTiming();
    for (const auto& m : store.rows) {
      auto r = pos::outbox_enqueue(*db, "order", m.order_id, "order.status", m.payload, m.key);
      if (!r) state.SkipWithError("outbox_enqueue");
    }
    state.PauseTiming();
    must(tx.commit().has_value(), state, "commit");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OutboxEnqueue10k_Store)->Unit(benchmark::kMillisecond);

void BM_OutboxEnqueue10k_RawSqlite(benchmark::State& state) {
  OutboxStore store;
  auto db = store.shared.lock();
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "INSERT OR IGNORE INTO sync_queue(entity_type, entity_local_id, operation, payload_json, idempotency_key, "
      "created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
  must(sqlite3_prepare_v3(db->raw(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) == SQLITE_OK, state,
       "prepare");
  for (auto _ : state) {
    state.PauseTiming();
    must(db->exec("DELETE FROM sync_queue").has_value(), state, "clear");
    auto tx = db->begin().value();
    state.ResumeTiming();
    for (const auto& m : store.rows) {
      std::string created_at = now_store();
      sqlite3_bind_text(stmt, 1, "order", -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 2, m.order_id);
      sqlite3_bind_text(stmt, 3, "order.status", -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 4, m.payload.data(), static_cast<int>(m.payload.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 5, m.key.data(), static_cast<int>(m.key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 6, created_at.data(), static_cast<int>(created_at.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError("step");
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
    state.PauseTiming();
    must(tx.commit().has_value(), state, "commit");
    state.ResumeTiming();
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OutboxEnqueue10k_RawSqlite)->Unit(benchmark::kMillisecond);

MORVIKA_BENCH_RATIO("outbox_enqueue/raw_sqlite", "BM_OutboxEnqueue10k_Store", "BM_OutboxEnqueue10k_RawSqlite");

}  // namespace
