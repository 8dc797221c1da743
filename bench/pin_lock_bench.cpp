// How long one cashier creation keeps the database lock (and so every other command waiting) with 50
// active members, each PIN an Argon2id hash at the device's cost. Before: the PIN's uniqueness verified
// against all 50 hashes, and the new hash made, under the lock (the locked `staff_create`). After: the
// steps of `with_pin_check` — read under the lock, verify and hash with it released, then confirm and
// insert under it — timed only while the lock is held. Prints "ratio lock-hold before/after".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench_support.hpp"
#include "db/shared_db.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/staff_admin.hpp"
#include "pos/store/store.hpp"

namespace {

using namespace morvika;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 50;

struct Fixture {
  Fixture() {
    log::set_backend(std::make_shared<bench::QuietLog>());
    auto opened = pos::store_open(dir.file("durnavi_pos.db"));
    if (!opened) std::abort();
    shared.emplace(std::move(*opened));
    auto db = shared->lock();
    for (int i = 0; i < kMembers; ++i) {
      if (!pos::staff_create(*db, "Kasiyer " + std::to_string(i), std::to_string(1000 + i), "kasiyer")) std::abort();
    }
  }
  // A PIN nobody has: the uniqueness search verifies every member.
  std::string next_pin() { return std::to_string(5000 + (counter++ % 4000)); }
  // Back to the 50 members.
  void remove_created() {
    auto db = shared->lock();
    if (!db->run("DELETE FROM staff WHERE id > ?1", kMembers)) std::abort();
  }

  bench::ScratchDir dir;
  std::optional<db::SharedDb> shared;
  int counter = 0;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_CreateLockHeld_HashUnderLock(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::string pin = f.next_pin();
    auto start = Clock::now();
    {
      auto db = f.shared->lock();
      if (!pos::staff_create(*db, "Yeni", pin, "kasiyer")) state.SkipWithError("create failed");
    }
    state.SetIterationTime(seconds(Clock::now() - start));
    f.remove_created();
  }
}
BENCHMARK(BM_CreateLockHeld_HashUnderLock)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CreateLockHeld_VerifiedUnlocked(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::string pin = f.next_pin();
    auto start = Clock::now();
    pos::PinCheck check = [&] {
      auto db = f.shared->lock();
      auto read = pos::pin_check_read(*db, pos::PinQuery::new_pin(pin));
      if (!read) std::abort();
      return std::move(*read);
    }();
    Clock::duration held = Clock::now() - start;
    pos::pin_check_verify(check);  // the lock is free meanwhile
    start = Clock::now();
    {
      auto db = f.shared->lock();
      if (!pos::pin_check_current(*db, check)) state.SkipWithError("stored PINs changed");
      if (!pos::staff_create(*db, "Yeni", "kasiyer", check)) state.SkipWithError("create failed");
    }
    held += Clock::now() - start;
    state.SetIterationTime(seconds(held));
    f.remove_created();
  }
}
BENCHMARK(BM_CreateLockHeld_VerifiedUnlocked)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The console output, plus each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto before = reporter.times.find("BM_CreateLockHeld_HashUnderLock/iterations:3/manual_time");
  auto after = reporter.times.find("BM_CreateLockHeld_VerifiedUnlocked/iterations:3/manual_time");
  if (before != reporter.times.end() && after != reporter.times.end() && after->second > 0)
    std::printf("ratio lock-hold before/after %.1f\n", before->second / after->second);
  benchmark::Shutdown();
  return 0;
}
