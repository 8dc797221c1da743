/*
 * Swaps process-wide settings for the life of an object, and reads and writes staff rows directly.
 * Both guards end by clearing the override rather than putting back an earlier one, so they should
 * not be nested.
 */
#include "support/staff_fixture.hpp"

#include <stdexcept>

#include "pos/staff/pin_hash.hpp"

namespace morvika::testing {

CheapPinHashing::CheapPinHashing() {
  pos::set_pin_hash_params_for_testing(pos::Argon2Params{8, 1, 1});
}
CheapPinHashing::~CheapPinHashing() {
  pos::set_pin_hash_params_for_testing(std::nullopt);
}

// The clock is shared with the process, so set and advance on this object move the time that the
// code under test reads.
ScopedClock::ScopedClock(SysTime start) : clock_(std::make_shared<ManualClock>(start)) {
  set_clock(clock_);
}
ScopedClock::~ScopedClock() {
  set_clock(nullptr);
}

SysTime test_instant() {
  // Midnight UTC of that day is 1741305600; the remaining 39900 seconds are 11 hours and 5
  // minutes.
  return SysTime(std::chrono::seconds(1741345500));
}

std::int64_t insert_staff_row(db::Db& db, std::string_view name, std::string_view role, std::string_view pin_hash,
                              bool active) {
  auto done = db.run("INSERT INTO staff(name, pin_hash, role, is_active, created_at) VALUES(?1, ?2, ?3, ?4, ?5)", name,
                     pin_hash, role, active ? 1 : 0, "2025-03-01T08:00:00+00:00");
  if (!done) throw std::runtime_error("insert_staff_row: " + done.error().chain());
  return db.last_insert_rowid();
}

std::string stored_pin_hash(db::Db& db, std::int64_t id) {
  auto v = db.query_value<std::string>("SELECT pin_hash FROM staff WHERE id = ?1", id);
  // Fails both on a query error and on a missing value, so the double dereference below is valid.
  if (!v || !*v) throw std::runtime_error("stored_pin_hash: no row");
  return **v;
}

}  // namespace morvika::testing
