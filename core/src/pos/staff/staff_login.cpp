/*
 * Keeps each lane's wrong-PIN count, lock end and lock count as text rows in `meta`, and logs
 * members in through them. staff_login picks one lane, asks pin_throttle_check, and only then
 * matches the PIN. A miss goes to pin_throttle_wrong, which counts it or locks the lane; a match
 * clears the lane and stores the login that staff_current reads back.
 */
#include "pos/staff/staff_login.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "pos/pos_error.hpp"
#include "pos/staff/staff_session.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// The bare keys are the shared lane and ":{id}" makes a member's own. pin_throttle_clear_all
// deletes by the prefix staff_login_, so a renamed key must keep it.
constexpr std::string_view kFailsKey = "staff_login_fails";
constexpr std::string_view kLockKey = "staff_login_lock_until";
constexpr std::string_view kLocksKey = "staff_login_locks";

// A count that cannot be read counts as none.
std::int64_t stored_count(db::Db& db, std::string_view key) {
  auto stored = parse_opt_i64(meta_get(db, key));
  // A negative count is also taken as none, so the next lock is at least the first.
  return stored && *stored > 0 ? *stored : 0;
}

// Stays at the maximum, because signed overflow is undefined.
std::int64_t bumped(std::int64_t n) {
  return n == std::numeric_limits<std::int64_t>::max() ? n : n + 1;
}

}  // namespace

PinLane pin_lane_login(db::Db& db, std::int64_t staff_id) {
  auto active = db.query_value<bool>("SELECT EXISTS(SELECT 1 FROM staff WHERE id = ?1 AND is_active = 1)", staff_id);
  // A failed read also lands in the shared lane, so made-up ids cannot each open a fresh count.
  if (!active || !active->value_or(false)) {
    return {std::string(kFailsKey), std::string(kLockKey), std::string(kLocksKey)};
  }
  std::string suffix = fmt::format(":{}", staff_id);
  return {std::string(kFailsKey) + suffix, std::string(kLockKey) + suffix, std::string(kLocksKey) + suffix};
}

PinLane pin_lane_approval() {
  return {"staff_approval_fails", "staff_approval_lock_until", "staff_approval_locks"};
}

PinLane pin_lane_of(db::Db& db, const PinQuery& query) {
  return query.only ? pin_lane_login(db, *query.only) : pin_lane_approval();
}

std::int64_t pin_lock_seconds(std::int64_t nth) {
  std::int64_t seconds = kPinLockSeconds;
  // Lock 6 lasts 960 s; lock 7 would double to 1920 and is cut to 1800. Stopping at the cap also
  // keeps a huge `nth` from overflowing.
  for (std::int64_t i = 1; i < nth && seconds < kPinLockMaxSeconds; ++i) seconds *= 2;
  return std::min(seconds, kPinLockMaxSeconds);
}

bool pin_throttle_active(db::Db& db, const PinLane& lane) {
  auto until = meta_get(db, lane.lock_key);
  if (!until) return false;
  auto t = parse_rfc3339(*until);
  return t && now() < *t;
}

Status pin_throttle_check(db::Db& db, const PinLane& lane) {
  if (pin_throttle_active(db, lane)) {
    // The length of the running lock, not the time still to wait.
    std::int64_t seconds = pin_lock_seconds(std::max<std::int64_t>(stored_count(db, lane.locks_key), 1));
    return fail(pos_error(pos_err::kPinThrottled, fmt::format("çok fazla hatalı deneme — {} sn bekleyin", seconds)));
  }
  // A lock that has run out, or cannot be read, goes.
  if (!meta_get(db, lane.lock_key)) return {};
  // The lock count stays, so the next lock still lasts longer.
  return db.run("DELETE FROM meta WHERE key = ?1", lane.lock_key);
}

Error pin_throttle_wrong(db::Db& db, const PinLane& lane, std::string_view context) {
  std::int64_t n = 1;
  // A missing or unreadable count makes this the first miss.
  if (auto stored = parse_opt_i64(meta_get(db, lane.fails_key))) n = bumped(*stored);
  if (n < kPinFailLimit) {
    if (auto stored = meta_set(db, lane.fails_key, std::to_string(n)); !stored) return std::move(stored.error());
    return pos_error(pos_err::kWrongPin, context);
  }
  // The fifth miss is never stored as a count: it becomes a lock and the count returns to 0. With
  // two earlier locks, `nth` is 3 and the lock lasts 120 s.
  std::int64_t nth = bumped(stored_count(db, lane.locks_key));
  std::int64_t seconds = pin_lock_seconds(nth);
  if (auto locked = meta_set(db, lane.lock_key, format_store(now() + std::chrono::seconds(seconds))); !locked) {
    return std::move(locked.error());
  }
  if (auto counted = meta_set(db, lane.locks_key, std::to_string(nth)); !counted) return std::move(counted.error());
  if (auto reset = meta_set(db, lane.fails_key, "0"); !reset) return std::move(reset.error());
  return pos_error(pos_err::kPinThrottled, fmt::format("çok fazla hatalı deneme — {} sn kilitlendi", seconds));
}

Status pin_throttle_success(db::Db& db, const PinLane& lane) {
  TRY(meta_set(db, lane.fails_key, "0"));
  return db.run("DELETE FROM meta WHERE key = ?1", lane.locks_key);
}

Status pin_throttle_clear_all(db::Db& db) {
  // Compares exact prefixes of 12 and 15 characters, since LIKE would read each underscore as a
  // wildcard. The login itself (active_staff_id) stays.
  return db.run("DELETE FROM meta WHERE substr(key, 1, 12) = 'staff_login_' OR substr(key, 1, 15) = 'staff_approval_'");
}

Result<StaffMember> staff_login(db::Db& db, std::int64_t staff_id, std::string_view pin) {
  return staff_login(db, PinCheck::unverified(PinQuery::login(staff_id, pin)));
}

Result<StaffMember> staff_login(db::Db& db, const PinCheck& check) {
  MORVIKA_VERIFY(check.query.only.has_value(), "a login names its member");
  std::int64_t staff_id = *check.query.only;
  const PinLane lane = pin_lane_login(db, staff_id);
  // Comes before the match, so even the right PIN is refused while the lane is locked.
  TRY(pin_throttle_check(db, lane));
  // An unknown or deactivated member has no stored PIN to match, and is answered like a wrong PIN.
  if (!TRY(pin_check_match(db, check))) return fail(pin_throttle_wrong(db, lane, "PIN hatalı"));
  TRY(pin_check_upgrade_matched(db, staff_id, check));
  // Read before anything is stored as the login, so a failure here leaves the previous login in
  // place.
  StaffMember member = TRY(staff_get(db, staff_id));
  TRY(pin_throttle_success(db, lane));
  TRY(meta_set(db, "active_staff_id", std::to_string(staff_id)));
  TRY(meta_set(db, "active_staff_since", now_store()));
  return member;
}

std::optional<StaffMember> staff_current(db::Db& db) {
  auto id = active_staff_id_get(db);
  if (!id) return std::nullopt;
  // A member deactivated while logged in drops out at the next call.
  if (auto member = staff_get(db, *id); member && member->is_active) return std::move(*member);
  (void)staff_clear_active(db);
  return std::nullopt;
}

}  // namespace morvika::pos
