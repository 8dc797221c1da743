// Helpers for tests that involve cashiers: cheap PIN hashing (Argon2 at the device's cost makes every
// created member take tens of milliseconds), a clock the test sets, and direct rows for states the
// commands cannot make (older PIN digests, a chosen login time).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/clock.hpp"

namespace morvika::testing {

// New PIN hashes use the smallest Argon2 cost for the life of the object; verification still follows each
// stored string's own parameters.
class CheapPinHashing {
 public:
  CheapPinHashing();
  ~CheapPinHashing();
  CheapPinHashing(const CheapPinHashing&) = delete;
  CheapPinHashing& operator=(const CheapPinHashing&) = delete;
};

// The process clock stands at `start` (and moves only when told) for the life of the object.
class ScopedClock {
 public:
  explicit ScopedClock(SysTime start);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
  void set(SysTime t) { clock_->set(t); }
  void advance(std::chrono::nanoseconds d) { clock_->advance(d); }

 private:
  std::shared_ptr<ManualClock> clock_;
};

// 2025-03-07T11:05:00Z.
SysTime test_instant();

// Inserts a member row as it is, `pin_hash` included; returns its id.
std::int64_t insert_staff_row(db::Db& db, std::string_view name, std::string_view role, std::string_view pin_hash,
                              bool active = true);

// The stored PIN value of a member.
std::string stored_pin_hash(db::Db& db, std::int64_t id);

}  // namespace morvika::testing
