// Who is at the till: the logged-in member (`meta` active_staff_id and active_staff_since) and the PIN
// throttle of cashier logins and manager approvals.
//
// Wrong PINs are counted in lanes, so that nobody's right PIN clears the count of guesses at somebody
// else's: each active member has a lane of its own for logins under its name (logins of unknown or
// deactivated members share one more), and the till has one lane for every PIN that is searched among all
// members (manager approvals, the incoming cashier of a handover). Only a right PIN of the lane's own kind
// clears it: the member's own login, or a manager's PIN. The fifth wrong PIN in a row locks the lane; each
// further lock of the same lane lasts twice as long as the one before (30 s, 60 s, ... up to half an hour),
// so that trying every four-digit PIN takes weeks. A locked approval lane leaves logins open, and a locked
// login lane leaves the other members' logins and the approvals open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::int64_t kPinFailLimit = 5;
inline constexpr std::int64_t kPinLockSeconds = 30;
inline constexpr std::int64_t kPinLockMaxSeconds = 1800;

// The meta keys of one lane: the count of wrong PINs in a row, the end of the running lock, and how many
// locks the lane has had since its last right PIN.
struct PinLane {
  std::string fails_key;
  std::string lock_key;
  std::string locks_key;
};

// The lane of logins under `staff_id`: the member's own while it is an active member, else the shared one
// of unknown and deactivated members.
PinLane pin_lane_login(db::Db& db, std::int64_t staff_id);
// The till's lane of PINs searched among all members.
PinLane pin_lane_approval();
// The lane a throttled query counts in.
PinLane pin_lane_of(db::Db& db, const PinQuery& query);

// How long the lane's `nth` lock lasts (the first is 30 seconds).
std::int64_t pin_lock_seconds(std::int64_t nth);

// Whether the lane's lock is running now. Reads only.
bool pin_throttle_active(db::Db& db, const PinLane& lane);
// The first step of every PIN check: refuses with "POS_ERR:PIN_THROTTLED:…bekleyin" while the lane's lock
// runs, and removes a lock that has run out or cannot be read.
Status pin_throttle_check(db::Db& db, const PinLane& lane);
// Counts a wrong PIN in the lane and answers the refusal: "POS_ERR:WRONG_PIN:{context}" below the limit,
// the lock's "POS_ERR:PIN_THROTTLED:…kilitlendi" when it is reached (or the error of storing either).
Error pin_throttle_wrong(db::Db& db, const PinLane& lane, std::string_view context);
// A right PIN of the lane's own: its count and its growing lock start again.
Status pin_throttle_success(db::Db& db, const PinLane& lane);
// Removes every lane's count and lock (the staff wipe).
Status pin_throttle_clear_all(db::Db& db);

// Logs the member in with the PIN. An unknown or deactivated member is answered like a wrong PIN and
// counts toward the lock; a login replaces whoever was logged in.
Result<StaffMember> staff_login(db::Db& db, std::int64_t staff_id, std::string_view pin);
// The same with the PIN checked outside the lock (`PinQuery::login`).
Result<StaffMember> staff_login(db::Db& db, const PinCheck& check);

// The logged-in member while it exists and is active; otherwise the stale login is removed and none is
// answered. Never fails.
std::optional<StaffMember> staff_current(db::Db& db);

}  // namespace morvika::pos
