// The business reports on the last day of a year of a busy restaurant (busy_day.hpp with the business mix:
// two businesses, five staff members, line costs, discounts and staff meals), against the same reports on a
// database holding that day alone. One command of each kind, through the dispatcher as the report pages
// call them with the `day` of that day. A report must cost what its window holds, not the history:
// "ratio <command> year/day" should stay near 1.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app_context.hpp"
#include "bench_support.hpp"
#include "busy_day.hpp"
#include "db/shared_db.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"

namespace {

using morvika::bench::ScratchDir;
using namespace morvika;

constexpr int kLastDay = 365;

struct Fixture {
  explicit Fixture(int first_day) {
    shared.emplace(open_quiet_store(dir));
    {
      auto db = shared->lock();
      auto tx = db->begin();
      if (!tx) std::abort();
      bench::add_busy_day_people(*db);
      for (int day = first_day; day <= kLastDay; ++day) {
        bench::add_day(*db, day, {.businesses_and_staff = true});
        bench::must(db->run("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(?1, ?2, ?3)", day + 1,
                            format_store(bench::day_start(day)),
                            format_store(bench::day_start(day) + std::chrono::hours(18))));
      }
      if (!tx->commit()) std::abort();
      bench::must(db->exec("ANALYZE"));
      // A till's store is checkpointed every hour; a year written in one go would otherwise be read
      // through a write-ahead log as large as the database.
      bench::must(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
      // A copy to study the query plans on (EXPLAIN QUERY PLAN in the sqlite3 shell).
      if (const char* keep = std::getenv("MORVIKA_BENCH_KEEP_DB"); keep != nullptr && first_day == 0) {
        bench::must(db->run("VACUUM INTO ?1", std::string(keep)));
      }
    }
    ctx.db = std::shared_ptr<db::SharedDb>(&*shared, [](db::SharedDb*) {});
  }
  ScratchDir dir;
  std::optional<db::SharedDb> shared;
  app::AppContext ctx;
  app::CommandTable table = app::build_command_table();
};

Fixture& year() {
  static Fixture f(0);
  return f;
}

Fixture& day_alone() {
  static Fixture f(kLastDay);
  return f;
}

void report(benchmark::State& state, Fixture& f, const std::string& command, Json args) {
  args["day"] = bench::day_key(kLastDay);
  for (auto _ : state) {
    auto [slot, future] = app::answer_future();
    app::invoke_command(f.table, f.ctx, app::CommandCall{command, args, std::move(slot)});
    auto answer = future.get();
    if (!answer || answer->empty()) {
      state.SkipWithError(answer ? "empty answer" : answer.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer->size());
  }
}

#define MORVIKA_REPORT_BENCH(Name, command, args)                           \
  void BM_##Name##Year(benchmark::State& state) {                           \
    report(state, year(), command, args);                                   \
  }                                                                         \
  void BM_##Name##Day(benchmark::State& state) {                            \
    report(state, day_alone(), command, args);                              \
  }                                                                         \
  BENCHMARK(BM_##Name##Day)->Unit(benchmark::kMillisecond)->UseRealTime();  \
  BENCHMARK(BM_##Name##Year)->Unit(benchmark::kMillisecond)->UseRealTime(); \
  MORVIKA_BENCH_RATIO(command " year/day", "BM_" #Name "Year", "BM_" #Name "Day")

MORVIKA_REPORT_BENCH(ProductProfit, "pos_business_product_profit", Json::object());
MORVIKA_REPORT_BENCH(CrossBasket, "pos_business_cross_basket", Json::object());
MORVIKA_REPORT_BENCH(PaymentBreakdown, "pos_business_payment_breakdown", Json::object());
MORVIKA_REPORT_BENCH(StaffSales, "pos_business_staff_sales", Json::object());
MORVIKA_REPORT_BENCH(Consumption, "pos_business_consumption", (Json{{"source", "personel"}}));

}  // namespace
