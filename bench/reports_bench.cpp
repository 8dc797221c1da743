// The end-of-day report's JSON on a busy day's report (120 products, 40 refunds, 12 VAT rates, 30 tip and
// waste lines): the snapshot writer with its own number form against nlohmann's plain dump of the same
// ordered value, and the strict snapshot reader against a plain parse of the text. The ratios show what the
// exact number form and the strict reading rules cost over the library's own work.
#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "pos/reports/eod_json.hpp"

namespace {

using namespace morvika;

pos::EndOfDayReport busy_report() {
  pos::EndOfDayReport r;
  r.day = "2025-03-07";
  for (int i = 0; i < 120; ++i)
    r.products.push_back({"Ürün \"" + std::to_string(i) + "\"", i % 9 + 1, 12.5 * i + 0.35});
  for (int i = 0; i < 40; ++i) {
    r.refunds.push_back(
        {"T-" + std::to_string(i), i, 45.5 + i, "nakit", "soğuk geldi", "partial", "2025-03-07T12:00:00.125+00:00"});
  }
  for (int i = 0; i < 12; ++i)
    r.vat_breakdown.push_back({1.0 * i, 1000.0 / (i + 1), 0.01 * i, 1000.0 / (i + 1) + 0.01 * i});
  for (int i = 0; i < 30; ++i) {
    r.tips_by_staff.push_back({i, "Garson " + std::to_string(i), i, 12.25});
    r.waste_items.push_back({i, "Domates", "kg", 0.333 * i, 4.16 * i});
  }
  r.total_revenue = 123456.78;
  r.order_count = 1200;
  return r;
}

const pos::EndOfDayReport& report() {
  static const pos::EndOfDayReport r = busy_report();
  return r;
}

void BM_SnapshotWrite(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pos::end_of_day_report_to_json(report()));
}
BENCHMARK(BM_SnapshotWrite);

void BM_NlohmannDump(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pos::end_of_day_report_value(report()).dump());
}
BENCHMARK(BM_NlohmannDump);

void BM_SnapshotRead(benchmark::State& state) {
  const std::string text = pos::end_of_day_report_to_json(report());
  for (auto _ : state) {
    auto r = pos::end_of_day_report_from_json(text);
    if (!r) state.SkipWithError("unreadable snapshot");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SnapshotRead);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string text = pos::end_of_day_report_to_json(report());
  for (auto _ : state) benchmark::DoNotOptimize(OJson::parse(text));
}
BENCHMARK(BM_NlohmannParse);

MORVIKA_BENCH_RATIO("snapshot-write/nlohmann-dump", "BM_SnapshotWrite", "BM_NlohmannDump");
MORVIKA_BENCH_RATIO("snapshot-read/nlohmann-parse", "BM_SnapshotRead", "BM_NlohmannParse");

}  // namespace
