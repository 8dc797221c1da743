// The stock import on a 10 MiB file of 100,000 item rows against a store of 2,000 live items.
//
// What the preview costs over the read it cannot avoid: the preview reads, checks and matches every row,
// the reference only reads the file into memory ("ratio stock_import_preview/plain_read"); the file read
// into its table alone is shown beside it ("ratio read_csv_table/plain_read").
//
// How long the import keeps the till waiting: while the file commits through the dispatcher, another
// thread asks `pos_pin_required` in a loop. Its longest wait is compared with the import's write phase,
// from the moment the file is read and checked (the imports' hook) to the answer: the lock taken, the
// guards, the one transaction of name matching and writes ("ratio longest_wait/write_transaction"; the
// reading of the file must add nothing to the wait).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "app_context.hpp"
#include "bench_support.hpp"
#include "config/paths.hpp"
#include "db/shared_db.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"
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
    // The commands read files from the configuration directory only.
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    file = config::config_dir() / "stok.csv";
    auto opened = pos::store_open(dir.file("durnavi_pos.db"));
    if (!opened) std::abort();
    ctx.db = std::make_shared<db::SharedDb>(std::move(*opened));
    {
      auto db = ctx.db->lock();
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
    if (!write_file_atomic(file, stock_file_text())) std::abort();
  }
  // Back to the 2,000 items, nothing queued.
  void reset() {
    auto db = ctx.db->lock();
    if (!db->run("DELETE FROM stock_items WHERE local_id > ?1", kItems) || !db->exec("DELETE FROM sync_queue")) {
      std::abort();
    }
  }
  ScratchDir dir;
  app::AppContext ctx;
  const app::CommandTable table = app::build_command_table();
  std::filesystem::path file;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_StockImportPreview(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.ctx.db->lock();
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

MORVIKA_BENCH_RATIO("stock_import_preview/plain_read", "BM_StockImportPreview", "BM_PlainRead");

// The part of the preview that is the file read into its table (checked, split into cells, a row per
// record): the floor under what the rows' checks and the preview's own rows add.
void BM_ReadCsvTable(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto table = read_csv_table(f.file);
    if (!table || table->rows.size() != kRows) state.SkipWithError("read");
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_ReadCsvTable)->Unit(benchmark::kMillisecond)->MinTime(2);

MORVIKA_BENCH_RATIO("read_csv_table/plain_read", "BM_ReadCsvTable", "BM_PlainRead");

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

app::CommandAnswer call(Fixture& f, std::string name, Json args) {
  auto [slot, future] = app::answer_future();
  app::invoke_command(f.table, f.ctx, app::CommandCall{std::move(name), std::move(args), std::move(slot)});
  return future.get();
}

struct CommitUnderLoad {
  Clock::duration longest_wait{};
  Clock::duration write_phase{};
};

// One commit of the file while another thread asks for the PIN rule as fast as it is answered.
CommitUnderLoad commit_under_load(Fixture& f) {
  f.reset();
  CommitUnderLoad run;
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    while (!stop.load()) {
      auto start = Clock::now();
      if (!call(f, "pos_pin_required", Json::object())) std::abort();
      run.longest_wait = std::max(run.longest_wait, Clock::now() - start);
    }
  });
  Clock::time_point checked;
  f.ctx.import_file_checked = [&] { checked = Clock::now(); };
  auto answer = call(f, "pos_stock_import_commit", Json{{"path", f.file.string()}});
  run.write_phase = Clock::now() - checked;
  stop = true;
  asker.join();
  f.ctx.import_file_checked = nullptr;
  if (!answer) std::abort();
  return run;
}

void BM_PinRequiredLongestWaitDuringCommit(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) state.SetIterationTime(seconds(commit_under_load(f).longest_wait));
}
BENCHMARK(BM_PinRequiredLongestWaitDuringCommit)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CommitWriteTransaction(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) state.SetIterationTime(seconds(commit_under_load(f).write_phase));
}
BENCHMARK(BM_CommitWriteTransaction)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

MORVIKA_BENCH_RATIO("longest_wait/write_transaction", "BM_PinRequiredLongestWaitDuringCommit",
                    "BM_CommitWriteTransaction");

}  // namespace
