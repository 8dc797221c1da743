// The staff guards every sensitive operation calls before it changes anything. Each passes (possibly
// naming the approving manager) or fails with one text that the caller returns unchanged.
//
// While no member is active the PIN system is off: the login, manager and approval guards pass, and the
// limit and permission guards look only at the logged-in member. Only "yonetici" has rights of its own; a
// permission flag restricts only when it is explicitly 0. A manager logged in less than eight hours ago
// approves by being logged in; anybody else needs a manager's PIN, checked under the PIN throttle.
//
// A manager's PIN is verified against every active member's Argon2 hash, which takes seconds with a large
// crew. Each guard that takes a PIN therefore comes in two forms:
//  - with a `PinCheck`: the PIN is verified with the lock released by `with_pin_check` (pin_check.hpp), once
//    the command's locked work reaches the guard that needs it, and the work runs again with it. New commands
//    use this form, e.g.
//      with_pin_check(app_db(ctx), PinQuery::approval(pin), [&](db::Db& db, const PinCheck& p) { … });
//    with `TRY(ensure_manager_approval(db, p))` and the rest of the command's locked work in the body;
//  - with the PIN text: verified under the caller's lock, holding every other command up meanwhile. Kept
//    for callers that are already inside a lock they cannot release (a store operation of their own).
// Both answer alike: the `PinCheck` form verifies again under the lock when the stored PINs changed after
// the check.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// "POS_ERR:LOGIN_REQUIRED:…" while members exist and nobody is logged in.
Status ensure_cashier_logged_in(db::Db& db);

// The logged-in member must be a manager: "önce yönetici PIN'i ile giriş yapın" when nobody is logged in,
// "bu işlem için yönetici yetkisi gerekir" for another role. No time limit.
Status ensure_manager(db::Db& db);

// The active manager whose PIN this is, under the PIN throttle; a cashier's valid PIN counts as a wrong
// manager PIN ("POS_ERR:WRONG_PIN:yönetici PIN'i hatalı").
Result<StaffMember> staff_verify_manager_pin(db::Db& db, std::string_view pin);
Result<StaffMember> staff_verify_manager_pin(db::Db& db, const PinCheck& pin);

// Whether the current login (`active_staff_since`) is at least 0 and less than 8 hours old.
bool manager_login_fresh(db::Db& db);

// Passes without an approver when the PIN system is off, or when a manager logged in less than 8 hours ago
// and no PIN was typed; otherwise needs `approver_pin` ("POS_ERR:MANAGER_APPROVAL_REQUIRED:…" without one),
// verifies it under the throttle and answers the approving manager's id. A PIN typed is never passed over.
Result<std::optional<std::int64_t>> ensure_manager_approval(db::Db& db, std::optional<std::string_view> approver_pin);
Result<std::optional<std::int64_t>> ensure_manager_approval(db::Db& db, const PinCheck& approver_pin);

// The logged-in member's override of "void", "reports" or "close_day": none when not set, nobody is
// logged in, the member is gone or the key is another; a database error is returned.
Result<std::optional<bool>> staff_permission_flag(db::Db& db, std::string_view key);

// Voids and refunds: the device's void capability, then the member's `can_void`. A permission that cannot
// be read refuses.
Status ensure_void_permission(db::Db& db);

// A void or refund of more than `void_alert_threshold` lira needs a manager's approval. A threshold that
// cannot be read fails with the read's error, so nothing passes unapproved on a read failure.
Result<std::optional<std::int64_t>> ensure_void_threshold_approval(db::Db& db,
                                                                   std::optional<std::string_view> approver_pin,
                                                                   double amount);
Result<std::optional<std::int64_t>> ensure_void_threshold_approval(db::Db& db, const PinCheck& approver_pin,
                                                                   double amount);

// A complimentary order above the logged-in member's limit needs a manager's PIN;
// "POS_ERR:COMP_LIMIT_EXCEEDED:…" names the limit and the amount.
Result<std::optional<std::int64_t>> ensure_comp_within_limit(db::Db& db, std::optional<std::string_view> approver_pin,
                                                             double amount);
Result<std::optional<std::int64_t>> ensure_comp_within_limit(db::Db& db, const PinCheck& approver_pin, double amount);

}  // namespace morvika::pos
