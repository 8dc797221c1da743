// The drawer sums on a year of a busy restaurant (about 110,000 counter orders and 55,000 table payments):
// the cash sales of one shift as the store reads them (the counter orders among the orders the window sold,
// sold_order_ids, whose every part an index serves), against a bare sum of the counter orders alone with
// the window split into a paid_at range and a created_at range on the two plain indexes. Both run on the
// same connection and add the same table payments, so the ratio shows what reading through the one shared
// selection costs. The X report (every drawer sum and the order count) is measured on its own for scale.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench_support.hpp"
#include "db/shared_db.hpp"
#include "pos/cash/window_sums.hpp"
#include "pos/day/day_session.hpp"
#include "pos/shift/shift.hpp"
#include "pos/store/store.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace {

using morvika::bench::QuietLog;
using morvika::bench::ScratchDir;
using namespace morvika;

constexpr int kDays = 365;
constexpr int kCounterOrdersPerDay = 300;
constexpr int kTablePaymentsPerDay = 150;

SysTime day_start(int day) {
  return parse_rfc3339("2024-03-01T06:00:00+00:00").value() + std::chrono::days(day);
}

void must(const Status& s) {
  if (!s) std::abort();
}

struct Fixture {
  Fixture() {
    shared.emplace(open_quiet_store(dir));
    auto db = shared->lock();
    auto tx = db->begin();
    if (!tx) std::abort();
    for (int day = 0; day < kDays; ++day) {
      for (int i = 0; i < kCounterOrdersPerDay; ++i) {
        SysTime created = day_start(day) + std::chrono::seconds(i * 150);
        // One in ten is paid later; a third are paid by card.
        std::optional<std::string> paid_at;
        if (i % 10 == 0) paid_at = format_store(created + std::chrono::minutes(40));
        must(db->run(
            "INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, total, created_at, "
            "payment_method, queue_no, paid_at) VALUES(0, 0, ?1, 'B-1', ?2, ?3, ?4, ?5, ?6)",
            i, 40.0 + i % 7, format_store(created), i % 3 == 0 ? "kart" : "nakit", i + 1, paid_at));
      }
      for (int i = 0; i < kTablePaymentsPerDay; ++i) {
        SysTime at = day_start(day) + std::chrono::seconds(i * 300);
        must(
            db->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
                    "VALUES(?1, ?2, ?3, ?4, substr(?4, 1, 10))",
                    day * 1000 + i / 2, i % 2 == 0 ? "nakit" : "kart", 120.5, format_store(at)));
      }
    }
    if (!tx->commit()) std::abort();
    must(db->exec("ANALYZE"));
    // The last day is open, with a shift opened at its start.
    set_clock(std::make_shared<ManualClock>(day_start(kDays - 1)));
    must(db->run("INSERT INTO day_sessions(z_no, opened_at) VALUES(1, ?1)", format_store(day_start(kDays - 1))));
    shift_from = pos::shift_open(*db, std::nullopt, 100.0).value().opened_at;
    set_clock(std::make_shared<ManualClock>(day_start(kDays - 1) + std::chrono::hours(8)));
  }
  ScratchDir dir;
  std::optional<db::SharedDb> shared;
  std::string shift_from;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CashSales_ShiftWindow(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  for (auto _ : state) {
    auto sales = pos::cash_sales_in_range(*db, f.shift_from, std::nullopt);
    if (!sales) state.SkipWithError(sales.error().chain().c_str());
    benchmark::DoNotOptimize(*sales);
  }
}
BENCHMARK(BM_CashSales_ShiftWindow);

void BM_CashSales_TwoRanges(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  for (auto _ : state) {
    auto counter = db->query_value<double>(
        "SELECT COALESCE(SUM(CASE WHEN payment_method = 'nakit' THEN total "
        "WHEN payment_method = 'parcali' THEN COALESCE(cash_amount, 0) ELSE 0 END), 0) FROM orders "
        "WHERE queue_no IS NOT NULL AND status != 'void' AND source NOT IN ('personel', 'bedelsiz') "
        "AND (payment_status IS NULL OR payment_status != 'unpaid') "
        "AND ((paid_at >= ?1 AND (?2 IS NULL OR paid_at < ?2)) "
        "OR (+paid_at IS NULL AND queue_no IS NOT NULL AND created_at >= ?1 AND (?2 IS NULL OR created_at < ?2)))",
        f.shift_from, std::nullopt);
    auto tables = pos::payment_totals_in_range(*db, f.shift_from, std::nullopt);
    if (!counter || !tables) state.SkipWithError("query");
    benchmark::DoNotOptimize(round2(counter->value_or(0) + tables->cash));
  }
}
BENCHMARK(BM_CashSales_TwoRanges);

void BM_ShiftXReport(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  for (auto _ : state) {
    auto x = pos::shift_x_report(*db);
    if (!x) state.SkipWithError(x.error().chain().c_str());
    benchmark::DoNotOptimize(x->expected_cash);
  }
}
BENCHMARK(BM_ShiftXReport);

MORVIKA_BENCH_RATIO("cash_sales_shared_selection/two_ranges", "BM_CashSales_ShiftWindow", "BM_CashSales_TwoRanges");

}  // namespace
