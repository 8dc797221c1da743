// Closing a busy day and reading its end-of-day report: 2,000 checks a day (1,000 counter orders and 1,000
// table checks, each with five lines and the checks with one payment: 10,000 lines; each order books its
// stock, and five items a day are thrown away), once on a database holding only that day and once on one
// also holding a year of such days before it. The close must cost
// in proportion to the day, not to the history: "ratio day_close year/fresh" should stay near 1. Each
// iteration reopens the day (not timed), closes it and builds the report of its business date. The close is
// also measured as the page asks for it, through the dispatcher ("ratio pos_day_close year/fresh").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app_context.hpp"
#include "bench_support.hpp"
#include "busy_day.hpp"
#include "db/shared_db.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"
#include "pos/day/day_close.hpp"
#include "pos/reports/eod_build.hpp"
#include "pos/store/store.hpp"
#include "util/clock.hpp"
#include "util/timestamp.hpp"

namespace {

using morvika::bench::QuietLog;
using morvika::bench::ScratchDir;
using namespace morvika;

using bench::add_day;
using bench::day_key;
using bench::day_start;
using bench::kPerKind;
using bench::must;

constexpr int kYear = 365;

struct Fixture {
  explicit Fixture(int history_days) {
    shared.emplace(open_quiet_store(dir));
    auto db = shared->lock();
    {
      auto tx = db->begin();
      if (!tx) std::abort();
      must(db->run("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 40) "
                   "INSERT INTO stock_items(local_id, name, updated_at, unit_cost_cents) "
                   "SELECT i, 'Malzeme ' || i, '2025-03-01T06:00:00+00:00', 250 FROM seq"));
      for (int day = 0; day < history_days; ++day) {
        add_day(*db, day);
        must(db->run("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(?1, ?2, ?3)", day + 1,
                     format_store(day_start(day)), format_store(day_start(day) + std::chrono::hours(18))));
      }
      add_day(*db, history_days);
      must(db->run("INSERT INTO day_sessions(z_no, opened_at) VALUES(?1, ?2)", history_days + 1,
                   format_store(day_start(history_days))));
      if (!tx->commit()) std::abort();
    }
    must(db->exec("ANALYZE"));
    // A copy to study the query plans on (EXPLAIN QUERY PLAN in the sqlite3 shell).
    if (const char* keep = std::getenv("MORVIKA_BENCH_KEEP_DB"); keep != nullptr && history_days > 0) {
      must(db->run("VACUUM INTO ?1", std::string(keep)));
    }
    today = history_days;
    set_clock(std::make_shared<ManualClock>(day_start(today) + std::chrono::hours(18)));
  }
  ScratchDir dir;
  std::optional<db::SharedDb> shared;
  int today = 0;
};

Fixture& fresh() {
  static Fixture f(0);
  return f;
}

Fixture& year() {
  static Fixture f(kYear);
  return f;
}

// The store a benchmark measures, with the clock at its own day. Both stores are built before either is
// measured, so that the two run on one and the same process: the year's four million inserts, made between the
// two measurements, left the allocator's heap to the second one alone, and the ratio weighed that heap rather
// than the history (the report reads the same rows on both; a deeper index costs it about a tenth).
Fixture& measured(Fixture& f) {
  fresh();
  year();
  set_clock(std::make_shared<ManualClock>(day_start(f.today) + std::chrono::hours(18)));
  return f;
}

void close_and_report(benchmark::State& state, Fixture& f) {
  auto db = f.shared->lock();
  std::string key = day_key(f.today);
  for (auto _ : state) {
    state.PauseTiming();
    must(db->run("UPDATE day_sessions SET closed_at = NULL WHERE closed_at IS NOT NULL AND z_no = ?1", f.today + 1));
    state.ResumeTiming();
    auto closed = pos::day_close(*db, std::nullopt, false, "bench", std::nullopt, 0.0);
    if (!closed) {
      state.SkipWithError(closed.error().chain().c_str());
      break;
    }
    auto report = pos::end_of_day_report_for_day(*db, key);
    if (!report || report->order_count != 2 * kPerKind) {
      state.SkipWithError("the day report is wrong");
      break;
    }
    benchmark::DoNotOptimize(report->total_revenue);
  }
}

void BM_DayCloseFresh(benchmark::State& state) {
  close_and_report(state, measured(fresh()));
}
void BM_DayCloseYear(benchmark::State& state) {
  close_and_report(state, measured(year()));
}

// The day's report alone, to tell its share from the close's.
void report_only(benchmark::State& state, Fixture& f) {
  auto db = f.shared->lock();
  std::string key = day_key(f.today);
  for (auto _ : state) {
    auto report = pos::end_of_day_report_for_day(*db, key);
    if (!report) {
      state.SkipWithError(report.error().chain().c_str());
      break;
    }
    benchmark::DoNotOptimize(report->total_revenue);
  }
}

void BM_DayReportFresh(benchmark::State& state) {
  report_only(state, measured(fresh()));
}
void BM_DayReportYear(benchmark::State& state) {
  report_only(state, measured(year()));
}

BENCHMARK(BM_DayReportFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayReportYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayCloseFresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DayCloseYear)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The command: guards, the variance rule, the store's close and the read-back, with the answer written as
// the page receives it. The fiscal export and the backup that follow a close stay out: their slots are
// empty here.
void close_through_dispatcher(benchmark::State& state, Fixture& f) {
  app::AppContext ctx;
  ctx.db = std::shared_ptr<db::SharedDb>(&*f.shared, [](db::SharedDb*) {});
  app::CommandTable table = app::build_command_table();
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto db = f.shared->lock();
      must(db->run("UPDATE day_sessions SET closed_at = NULL WHERE closed_at IS NOT NULL AND z_no = ?1", f.today + 1));
    }
    state.ResumeTiming();
    auto [slot, future] = app::answer_future();
    app::invoke_command(
        table, ctx,
        app::CommandCall{"pos_day_close", Json{{"countedCash", 0}, {"varianceReason", "bench"}}, std::move(slot)});
    auto answer = future.get();
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer->size());
  }
}

void BM_DayCloseCommandFresh(benchmark::State& state) {
  close_through_dispatcher(state, measured(fresh()));
}
void BM_DayCloseCommandYear(benchmark::State& state) {
  close_through_dispatcher(state, measured(year()));
}

BENCHMARK(BM_DayCloseCommandFresh)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DayCloseCommandYear)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

MORVIKA_BENCH_RATIO("day_close year/fresh", "BM_DayCloseYear", "BM_DayCloseFresh");
MORVIKA_BENCH_RATIO("pos_day_close year/fresh", "BM_DayCloseCommandYear", "BM_DayCloseCommandFresh");
MORVIKA_BENCH_RATIO("day_report year/fresh", "BM_DayReportYear", "BM_DayReportFresh");

}  // namespace
