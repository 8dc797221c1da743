// Sending a table order as the waiter does: `pos_send_order` of the five lines of the order benchmarks through
// the dispatcher (argument decoding, the price check, the order, the check's totals, its "order.create" row, the
// kitchen ticket on the dry-run printer with its print-log row, no cloud), against the store's order_create of the
// same lines in one transaction committed per order. Each runs on a store of its own opened as the program opens
// it (WAL, the project's synchronous setting). Every 16 orders a new check is opened outside the timing, so that
// the check stays the size of a busy table's. Prints "ratio send_order/order_create <x>".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "bench_support.hpp"
#include "db/shared_db.hpp"
#include "dispatch/registry.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/sessions/session_store.hpp"
#include "util/ids.hpp"

namespace {

using namespace morvika;

constexpr int kMenuItems = 60;
constexpr int kStockItems = 20;
constexpr int kOrdersPerCheck = 16;

void must(bool ok) {
  if (!ok) std::abort();
}

// A restaurant's store with its menu and recipes, an open day and a table, and the application state a
// command needs: the store, the agent with the main printer "kitchen" as a dry-run printer.
struct Restaurant {
  bench::ScratchDir dir;
  app::AppContext ctx;
  app::CommandTable table = app::build_command_table();
  std::vector<pos::NewOrderItemInput> lines;
  std::int64_t check = 0;

  Restaurant() {
    ctx.db = std::make_shared<db::SharedDb>(bench::open_quiet_store(dir));
    ctx.agent = bench::dry_run_agent("kitchen");

    auto db = ctx.db->lock();
    must(bench::seed_restaurant(*db, kMenuItems, kStockItems));
    lines = bench::benchmark_order_lines();
    new_check(*db);
  }

  void new_check(db::Db& db) {
    must(db.exec("UPDATE sessions SET status = 'closed' WHERE status = 'open'").has_value());
    auto id = pos::session_open(db, 1, 2, "1", "Masa 1", 0);
    must(id.has_value());
    check = *id;
  }
};

void BM_SendOrder(benchmark::State& state) {
  Restaurant r;
  Json items = Json::array();
  for (const auto& line : r.lines) {
    Json modifiers = Json::array();
    for (const auto& m : line.modifiers)
      modifiers.push_back(Json{{"name", m.name}, {"price_delta", m.price_delta}, {"qty", m.qty}});
    items.push_back(Json{{"menu_item_id", *line.menu_item_id},
                         {"name", line.name},
                         {"qty", line.qty},
                         {"unit_price", line.unit_price},
                         {"modifiers", modifiers}});
  }
  int sent = 0;
  for (auto _ : state) {
    Json args{{"input", {{"session_id", r.check}, {"items", items}}}, {"clientRequestId", new_uuid_string()}};
    auto answer = bench::call_command(r.table, r.ctx, "pos_send_order", std::move(args));
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    if (++sent % kOrdersPerCheck == 0) {
      state.PauseTiming();
      r.new_check(*r.ctx.db->lock());
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_SendOrder)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OrderCreate(benchmark::State& state) {
  Restaurant r;
  pos::SendOrderInput input;
  input.items = r.lines;
  int sent = 0;
  for (auto _ : state) {
    auto db = r.ctx.db->lock();
    input.session_id = r.check;
    auto tx = db->begin();
    auto created = pos::order_create(*db, input, new_uuid_string());
    must(tx.has_value() && created.has_value() && tx->commit().has_value());
    if (++sent % kOrdersPerCheck == 0) {
      state.PauseTiming();
      r.new_check(*db);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_OrderCreate)->Unit(benchmark::kMicrosecond)->UseRealTime();

MORVIKA_BENCH_RATIO("send_order/order_create", "BM_SendOrder", "BM_OrderCreate");

}  // namespace
