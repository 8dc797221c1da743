// What the command path costs on top of the store: the cashier list read through the dispatcher (argument
// decoding, a task on the worker pool, the answer written as JSON text) against the same store call made
// directly under the lock and written the same way.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "agent/agent_handle.hpp"
#include "bench_support.hpp"
#include "db/shared_db.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"
#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_admin.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/store.hpp"

namespace {

using morvika::bench::QuietLog;
using morvika::bench::ScratchDir;

using namespace morvika;

// A store with a realistic crew: 12 cashiers and a manager.
struct Fixture {
  Fixture() {
    log::set_backend(std::make_shared<QuietLog>());
    auto opened = pos::store_open(dir.file("durnavi_pos.db"));
    if (!opened) std::abort();
    ctx.db = std::make_shared<db::SharedDb>(std::move(*opened));
    auto guard = ctx.db->lock();
    for (int i = 0; i < 13; ++i) {
      auto created = pos::staff_create(*guard, "Kasiyer " + std::to_string(i), std::to_string(1000 + i),
                                       i == 0 ? "yonetici" : "kasiyer");
      if (!created) std::abort();
    }
  }
  ScratchDir dir;
  app::AppContext ctx;
  app::CommandTable table = app::build_command_table();
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_StaffListThroughDispatcher(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto [slot, future] = app::answer_future();
    app::invoke_command(f.table, f.ctx,
                        app::CommandCall{"pos_staff_list", Json{{"includeInactive", true}}, std::move(slot)});
    auto answer = future.get();
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(to_text(*answer));
  }
}
BENCHMARK(BM_StaffListThroughDispatcher)->UseRealTime();

void BM_StaffListDirect(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto guard = f.ctx.db->lock();
    auto members = pos::staff_list(*guard, true);
    if (!members) state.SkipWithError(members.error().chain().c_str());
    benchmark::DoNotOptimize(to_text(JsonValue<std::vector<pos::StaffMember>>::write(*members)));
  }
}
BENCHMARK(BM_StaffListDirect)->UseRealTime();

MORVIKA_BENCH_RATIO("dispatcher/direct", "BM_StaffListThroughDispatcher", "BM_StaffListDirect");

}  // namespace
