// The stock import preview holds the database lock for the whole file, so every other command waits for
// it. Both benchmarks take the same 10 MiB file of 100,000 item rows: the preview reads, checks and matches
// every row against a store of 2,000 live items, the reference only reads the file into memory. The ratio of
// the two is what the preview costs over the read it cannot avoid.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "bench_support.hpp"
#include "db/shared_db.hpp"
#include "pos/stock/stock_import.hpp"
#include "pos/store/store.hpp"
#include "util/csv.hpp"
#include "util/file.hpp"
#include "util/ids.hpp"

namespace {

using morvika::bench::QuietLog;
using morvika::bench::ScratchDir;
using namespace morvika;

constexpr int kRows = 100'000;
constexpr int kItems = 2'000;

// Rows as a supplier's export has them: name, unit, quantity with a decimal comma, threshold, a code and a
// note, every tenth name an item the store already has. The notes fill the file to just under the limit.
std::string stock_file_text() {
  const char* units[] = {"kg", "lt", "adet", "paket", "gr", "Porsiyon"};
  std::string text = "Ad,Birim,Miktar,Min-Uyarı,SKU,Not\n";
  std::size_t budget = kCsvMaxBytes - text.size();
  std::size_t per_row = budget / kRows;
  for (int i = 0; i < kRows; ++i) {
    std::string name = i % 10 == 0 ? fmt::format("Malzeme {}", (i / 10) % kItems) : fmt::format("Ürün {:06}", i);
    std::string row = fmt::format("{},{},\"{},{:02}\",{},SKU-{:07},", name, units[i % 6], i % 500, i % 100, i % 7, i);
    std::string note = "Soğuk zincir; tedarikçi Şahin Gıda; raf ";
    note.resize(per_row - row.size() - 1, 'x');
    text += row + note + "\n";
  }
  return text;
}

struct Fixture {
  Fixture() {
    log::set_backend(std::make_shared<QuietLog>());
    auto opened = pos::store_open(dir.file("durnavi_pos.db"));
    if (!opened) std::abort();
    shared = std::make_unique<db::SharedDb>(std::move(*opened));
    {
      auto db = shared->lock();
      auto tx = db->begin();
      if (!tx) std::abort();
      for (int i = 0; i < kItems; ++i) {
        auto done = db->run(
            "INSERT INTO stock_items(uid, name, unit, qty_on_hand, updated_at) VALUES(?1, ?2, 'kg', 5, "
            "'2026-03-07T08:00:00+00:00')",
            new_uuid_string(), fmt::format("malzeme {}", i));
        if (!done) std::abort();
      }
      if (!tx->commit()) std::abort();
    }
    if (!write_file(file, stock_file_text())) std::abort();
  }
  ScratchDir dir;
  std::unique_ptr<db::SharedDb> shared;
  std::filesystem::path file = dir.file("stok.csv");
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_StockImportPreview(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  // A first run apart: it pays for growing the heap, which later previews find grown.
  if (!pos::stock_import_preview(*db, f.file)) state.SkipWithError("preview");
  for (auto _ : state) {
    auto preview = pos::stock_import_preview(*db, f.file);
    if (!preview || preview->rows.size() != kRows) state.SkipWithError("preview");
    benchmark::DoNotOptimize(preview);
  }
}
BENCHMARK(BM_StockImportPreview)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_PlainRead(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto bytes = read_file(f.file);
    if (!bytes) state.SkipWithError("read");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2);

// Reports as usual and keeps the mean time per iteration of each benchmark for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  double time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double preview = reporter.time("BM_StockImportPreview");
  double read = reporter.time("BM_PlainRead");
  if (preview > 0 && read > 0)
    std::cout << fmt::format("ratio stock_import_preview/plain_read {:.2f}\n", preview / read);
  benchmark::Shutdown();
  return 0;
}
