// The device's cashiers and managers (table `staff`) and the PIN lookups that login, approval and the
// staff commands build on. Staff rows never leave the device: nothing here queues an outbox row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::string_view kRoleCashier = "kasiyer";
inline constexpr std::string_view kRoleManager = "yonetici";

// Active members by name, or every member with the active ones first (each group by name).
Result<std::vector<StaffMember>> staff_list(db::Db& db, bool include_inactive);
// Fails with "kasiyer bulunamadı: {id}" when there is no such member.
Result<StaffMember> staff_get(db::Db& db, std::int64_t id);

// The salt of the older PIN digests (`meta` staff_pin_salt), made and stored on first use. A failed read
// is returned rather than taken for a missing key: replacing the salt would lock out every member whose
// PIN is still stored in the older form.
Result<std::string> staff_pin_salt_get(db::Db& db);

// The lowest-id active member (other than `exclude`) whose stored hash verifies `pin`. Verifies under the
// caller's lock: commands check PINs with `with_pin_check` (pin_check.hpp) and `pin_check_match` instead.
Result<std::optional<std::int64_t>> staff_pin_match(db::Db& db, std::string_view pin,
                                                    std::optional<std::int64_t> exclude);
// Rewrites the member's stored PIN as Argon2id when it is still an older digest; an Argon2 value stays.
Status staff_pin_rehash(db::Db& db, std::int64_t id, std::string_view pin);
// The active member with this PIN (after upgrading an older digest), or none.
Result<std::optional<StaffMember>> staff_find_by_pin(db::Db& db, std::string_view pin);
// The same for a PIN checked outside the lock (`PinQuery::approval`).
Result<std::optional<StaffMember>> staff_find_by_pin(db::Db& db, const PinCheck& check);

}  // namespace morvika::pos
