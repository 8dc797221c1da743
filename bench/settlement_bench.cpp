// Counter sales of a year of a busy restaurant (about 110,000 numbered orders and as many table orders):
// the next queue number of the open day, which its counter row answers, against the plain highest number
// of that day that one index lookup answers; and the same number taken as the counter sale takes it, inside
// its transaction (read and recorded). The ratios show what the numbering costs on each sale.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "bench_support.hpp"
#include "db/shared_db.hpp"
#include "pos/orders/counter_void.hpp"
#include "pos/store/store.hpp"
#include "util/clock.hpp"
#include "util/timestamp.hpp"

namespace {

using morvika::bench::QuietLog;
using morvika::bench::ScratchDir;
using namespace morvika;

constexpr int kDays = 365;
constexpr int kCounterOrdersPerDay = 300;
constexpr int kTableOrdersPerDay = 300;

SysTime day_start(int day) {
  return parse_rfc3339("2024-03-01T06:00:00+00:00").value() + std::chrono::days(day);
}

std::string day_key(int day) {
  return format_store(day_start(day)).substr(0, 10);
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
    // The last day is the open one; its sales take their numbers as the counter sale does.
    must(db->run("INSERT INTO day_sessions(z_no, opened_at) VALUES(1, ?1)", format_store(day_start(kDays - 1))));
    for (int day = 0; day < kDays; ++day) {
      std::string key = day_key(day);
      for (int i = 0; i < kCounterOrdersPerDay + kTableOrdersPerDay; ++i) {
        bool counter = i % 2 == 0;
        std::string created = format_store(day_start(day) + std::chrono::seconds(i * 70));
        // One counter sale in fifty is paid the next day.
        std::optional<std::string> paid_at;
        if (counter && i % 100 == 0) paid_at = format_store(day_start(day + 1));
        std::optional<std::int64_t> queue_no;
        if (counter) queue_no = day == kDays - 1 ? pos::queue_no_take(*db, key).value() : i / 2 + 1;
        must(db->run(
            "INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, total, created_at, "
            "queue_no, day, paid_at) VALUES(?1, 0, ?2, 'B-1', 42.5, ?3, ?4, ?5, ?6)",
            counter ? 0 : day * 1000 + i / 6, i, created, queue_no,
            counter ? std::optional<std::string>(key) : std::nullopt, paid_at));
      }
    }
    if (!tx->commit()) std::abort();
    must(db->exec("ANALYZE"));
    today = day_key(kDays - 1);
  }
  ScratchDir dir;
  std::optional<db::SharedDb> shared;
  std::string today;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_NextQueueNo(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  for (auto _ : state) {
    auto n = pos::next_queue_no(*db, f.today);
    if (!n) state.SkipWithError(n.error().chain().c_str());
    benchmark::DoNotOptimize(*n);
  }
}
BENCHMARK(BM_NextQueueNo);

void BM_DayMaxQueueNo(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  for (auto _ : state) {
    auto n = db->query_value<std::int64_t>(
        "SELECT COALESCE(MAX(queue_no), 0) + 1 FROM orders WHERE queue_no IS NOT NULL AND day = ?1", f.today);
    if (!n) state.SkipWithError("query");
    benchmark::DoNotOptimize(*n);
  }
}
BENCHMARK(BM_DayMaxQueueNo);

MORVIKA_BENCH_RATIO("queue_no/day_max", "BM_NextQueueNo", "BM_DayMaxQueueNo");

// Taken inside one transaction that is never committed, so the file stays as it was.
void BM_TakeQueueNo(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = f.shared->lock();
  auto tx = db->begin();
  if (!tx) state.SkipWithError("begin");
  for (auto _ : state) {
    auto n = pos::queue_no_take(*db, f.today);
    if (!n) state.SkipWithError(n.error().chain().c_str());
    benchmark::DoNotOptimize(*n);
  }
}
BENCHMARK(BM_TakeQueueNo);

MORVIKA_BENCH_RATIO("queue_no_take/day_max", "BM_TakeQueueNo", "BM_DayMaxQueueNo");

}  // namespace
