// Closing a table check: the close command through the dispatcher as the checkout dialog sends it (the QR
// check, the store's close, the stamped "session.close" outbox row, the bill rendered for a dry-run printer
// and logged; no cloud), against the store's session_close of a like check. Each check holds the order the
// order benchmarks send (five lines with modifiers) and is opened outside the timing. Prints
// "ratio close_session/session_close <x>".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "bench_app.hpp"
#include "bench_support.hpp"
#include "dispatch/registry.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/payments/session_close.hpp"
#include "pos/sessions/session_store.hpp"

namespace {

using namespace morvika;

constexpr int kMenuItems = 60;
constexpr int kStockItems = 20;

void must(bool ok) {
  if (!ok) std::abort();
}

struct Restaurant {
  bench::ScratchDir dir;
  std::optional<db::SharedDb> shared;

  Restaurant() {
    shared.emplace(bench::open_quiet_store(dir));
    auto db = shared->lock();
    must(bench::seed_restaurant(*db, kMenuItems, kStockItems));
  }

  // A new check on table 1 with the benchmark's order, its totals up to date.
  std::int64_t open_check() {
    auto db = shared->lock();
    auto id = pos::session_open(*db, 1, 2, "1", std::nullopt, 0);
    must(id.has_value());
    pos::SendOrderInput input;
    input.session_id = *id;
    input.items = bench::benchmark_order_lines();
    auto tx = db->begin();
    must(tx.has_value());
    must(pos::order_create(*db, input, std::nullopt).has_value());
    must(tx->commit().has_value());
    must(pos::session_recompute_totals(*db, *id).has_value());
    return *id;
  }
};

void BM_SessionClose(benchmark::State& state) {
  Restaurant r;
  for (auto _ : state) {
    state.PauseTiming();
    const std::int64_t check = r.open_check();
    state.ResumeTiming();
    auto db = r.shared->lock();
    auto closed = pos::session_close(*db, check, "nakit", std::nullopt, 0, std::nullopt, std::nullopt);
    if (!closed) state.SkipWithError(closed.error().chain().c_str());
  }
}
BENCHMARK(BM_SessionClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CloseSession(benchmark::State& state) {
  Restaurant r;
  app::AppContext ctx;
  ctx.db = std::shared_ptr<db::SharedDb>(&*r.shared, [](db::SharedDb*) {});
  ctx.agent = bench::dry_run_agent("kasa");
  const app::CommandTable table = app::build_command_table();

  for (auto _ : state) {
    state.PauseTiming();
    const Json args{{"sessionId", r.open_check()}, {"serviceCharge", 0}, {"paymentMethod", "nakit"}};
    state.ResumeTiming();
    auto answer = bench::call_command(table, ctx, "pos_close_session", args);
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
}
BENCHMARK(BM_CloseSession)->Unit(benchmark::kMicrosecond)->UseRealTime();

MORVIKA_BENCH_RATIO("close_session/session_close", "BM_CloseSession", "BM_SessionClose");

}  // namespace
