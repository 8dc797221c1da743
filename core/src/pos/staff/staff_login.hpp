// Who is at the till: the logged-in member (`meta` active_staff_id and active_staff_since) and the PIN
// throttle shared by cashier logins and manager approvals. The fifth wrong PIN in a row locks all PIN
// entry on the device for 30 seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::int64_t kPinFailLimit = 5;
inline constexpr std::int64_t kPinLockSeconds = 30;

// Whether the lock of wrong PINs is running now. Reads only.
bool pin_throttle_active(db::Db& db);
// The first step of every PIN check: refuses with "POS_ERR:PIN_THROTTLED:…bekleyin" while the lock runs,
// and removes a lock that has run out or cannot be read.
Status pin_throttle_check(db::Db& db);
// Counts a wrong PIN and answers the refusal: "POS_ERR:WRONG_PIN:{context}" below the limit, the lock's
// "POS_ERR:PIN_THROTTLED:…kilitlendi" when it is reached (or the error of storing either).
Error pin_throttle_wrong(db::Db& db, std::string_view context);
// A right PIN: the count starts again.
Status pin_throttle_success(db::Db& db);

// Logs the member in with the PIN. An unknown or deactivated member is answered like a wrong PIN and
// counts toward the lock; a login replaces whoever was logged in.
Result<StaffMember> staff_login(db::Db& db, std::int64_t staff_id, std::string_view pin);
// The same with the PIN checked outside the lock (`PinQuery::login`).
Result<StaffMember> staff_login(db::Db& db, const PinCheck& check);

// The logged-in member while it exists and is active; otherwise the stale login is removed and none is
// answered. Never fails.
std::optional<StaffMember> staff_current(db::Db& db);

}  // namespace morvika::pos
