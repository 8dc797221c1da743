// What a manager changes about the device's members: creation, PIN reset, deactivation and reactivation,
// permission overrides, limits and the cloud link, and the wipe of all members when the device is
// unpaired. The callers run the administration guard first; everything is validated before any write.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// A new active member with the trimmed name, the PIN and the role ("kasiyer" or "yonetici"). The first
// member ever created becomes a manager whatever role was asked, which switches the PIN system on. A PIN
// already used by another active member is refused.
// These two forms verify the PIN's uniqueness under the caller's lock; commands use the `PinCheck` forms.
Result<StaffMember> staff_create(db::Db& db, std::string_view name, std::string_view pin, std::string_view role);
// The same with the PIN checked outside the lock (`PinQuery::new_pin(pin)`).
Result<StaffMember> staff_create(db::Db& db, std::string_view name, std::string_view role, const PinCheck& pin);
// What a creation refuses before the PIN's uniqueness is looked at (name, PIN rule, role): run first so
// that a request refused anyway costs no PIN verification.
Status staff_create_precheck(db::Db& db, std::string_view name, std::string_view pin, std::string_view role);

// A new PIN for the member (also an inactive one); it must not be another active member's PIN.
Status staff_reset_pin(db::Db& db, std::int64_t id, std::string_view new_pin);
// The same with the PIN checked outside the lock (`PinQuery::new_pin(new_pin, id)`).
Status staff_reset_pin(db::Db& db, std::int64_t id, const PinCheck& new_pin);

// Activates or deactivates the member. The last active manager cannot be deactivated; a member whose older
// PIN digest equals an active member's cannot come back until the PIN is reset. Deactivating the
// logged-in member logs out.
Result<StaffMember> staff_set_active(db::Db& db, std::int64_t id, bool active);

// The three permission overrides; none means not restricted.
Result<StaffMember> staff_set_permissions(db::Db& db, std::int64_t id, std::optional<bool> can_void,
                                          std::optional<bool> can_reports, std::optional<bool> can_close_day);

// The complimentary limit in kuruş (above 0) and the highest discount percentage (0 to 100); none means
// no limit.
Result<StaffMember> staff_set_limits(db::Db& db, std::int64_t id, std::optional<std::int64_t> comp_limit_cents,
                                     std::optional<double> discount_max_pct);

// Links the member to a user of the cloud account (none unlinks); the id is not checked with the cloud.
Result<StaffMember> staff_link_cloud(db::Db& db, std::int64_t id, std::optional<std::int64_t> cloud_user_id);

// Removes every member, the login and the PIN throttle. The legacy salt and every other table stay.
Status staff_wipe(db::Db& db);

}  // namespace morvika::pos
