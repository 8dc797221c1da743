// What one manager's approval by PIN costs as the crew grows, and whether a wrong PIN costs what a right one
// does. The approval runs as the commands run it: `with_pin_check` holds the PIN back until the guard asks,
// reads the stored PINs under the lock, verifies with it released, and the guard consumes the result; a
// cashier is logged in, so the manager's PIN is needed. Every member's PIN is an Argon2id hash at the
// device's cost. The wrong-PIN lock is cleared before each approval (in both), so that a wrong PIN is always
// examined rather than refused by the lock.
// Prints "ratio approval_30_vs_3" (a right PIN, 30 members over 3) and "ratio approval_wrong_vs_right" (30
// members, a PIN nobody has over the manager's).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench_support.hpp"
#include "db/shared_db.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/staff_admin.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/store/store.hpp"

namespace {

using namespace morvika;

constexpr std::string_view kManagerPin = "9000";
constexpr std::string_view kNobodysPin = "0007";

// A till with `members` active members: the manager first, then cashiers, one of whom is logged in.
struct Till {
  explicit Till(int members) {
    log::set_backend(std::make_shared<bench::QuietLog>());
    auto opened = pos::store_open(dir.file("durnavi_pos.db"));
    if (!opened) std::abort();
    shared.emplace(std::move(*opened));
    auto db = shared->lock();
    if (!pos::staff_create(*db, "Yönetici", kManagerPin, "yonetici")) std::abort();
    std::int64_t cashier = 0;
    for (int i = 1; i < members; ++i) {
      auto created = pos::staff_create(*db, "Kasiyer " + std::to_string(i), std::to_string(1000 + i), "kasiyer");
      if (!created) std::abort();
      cashier = created->id;
    }
    if (!pos::staff_login(*db, cashier, std::to_string(1000 + members - 1))) std::abort();
  }

  // One approval as a guarded command asks for it; true when the manager approved.
  bool approve(std::string_view pin) {
    if (!pos::pin_throttle_clear_all(*shared->lock())) std::abort();
    auto approved = pos::with_pin_check(*shared, pos::PinQuery::approval(pin),
                                        [](db::Db& db, const pos::PinCheck& p) -> Result<std::optional<std::int64_t>> {
                                          return pos::ensure_manager_approval(db, p);
                                        });
    return approved && approved->has_value();
  }

  bench::ScratchDir dir;
  std::optional<db::SharedDb> shared;
};

Till& till(int members) {
  static std::map<int, std::unique_ptr<Till>> tills;
  auto& t = tills[members];
  if (!t) t = std::make_unique<Till>(members);
  return *t;
}

void run(benchmark::State& state, int members, std::string_view pin, bool expected) {
  Till& t = till(members);
  for (auto _ : state) {
    if (t.approve(pin) != expected) state.SkipWithError("the approval answered otherwise than expected");
  }
}

void BM_ApprovalRight3(benchmark::State& state) { run(state, 3, kManagerPin, true); }
void BM_ApprovalRight30(benchmark::State& state) { run(state, 30, kManagerPin, true); }
void BM_ApprovalWrong30(benchmark::State& state) { run(state, 30, kNobodysPin, false); }

BENCHMARK(BM_ApprovalRight3)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApprovalRight30)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApprovalWrong30)->Iterations(20)->Unit(benchmark::kMillisecond);

MORVIKA_BENCH_RATIO("approval_30_vs_3", "BM_ApprovalRight30", "BM_ApprovalRight3");
MORVIKA_BENCH_RATIO("approval_wrong_vs_right", "BM_ApprovalWrong30", "BM_ApprovalRight30");

}  // namespace
