#include "pos/staff/staff_login.hpp"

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

constexpr std::string_view kFailsKey = "staff_login_fails";
constexpr std::string_view kLockKey = "staff_login_lock_until";

}  // namespace

bool pin_throttle_active(db::Db& db) {
  auto until = meta_get(db, kLockKey);
  if (!until) return false;
  auto t = parse_rfc3339(*until);
  return t && now() < *t;
}

Status pin_throttle_check(db::Db& db) {
  if (pin_throttle_active(db)) {
    return fail(
        pos_error(pos_err::kPinThrottled, fmt::format("çok fazla hatalı deneme — {} sn bekleyin", kPinLockSeconds)));
  }
  // A lock that has run out, or cannot be read, goes.
  if (!meta_get(db, kLockKey)) return {};
  return db.run("DELETE FROM meta WHERE key = ?1", kLockKey);
}

Error pin_throttle_wrong(db::Db& db, std::string_view context) {
  std::int64_t n = 1;
  if (auto stored = parse_opt_i64(meta_get(db, kFailsKey))) {
    n = *stored == std::numeric_limits<std::int64_t>::max() ? *stored : *stored + 1;
  }
  if (n < kPinFailLimit) {
    if (auto stored = meta_set(db, kFailsKey, std::to_string(n)); !stored) return std::move(stored.error());
    return pos_error(pos_err::kWrongPin, context);
  }
  if (auto locked = meta_set(db, kLockKey, format_store(now() + std::chrono::seconds(kPinLockSeconds))); !locked) {
    return std::move(locked.error());
  }
  if (auto reset = meta_set(db, kFailsKey, "0"); !reset) return std::move(reset.error());
  return pos_error(pos_err::kPinThrottled, fmt::format("çok fazla hatalı deneme — {} sn kilitlendi", kPinLockSeconds));
}

Status pin_throttle_success(db::Db& db) {
  return meta_set(db, kFailsKey, "0");
}

Result<StaffMember> staff_login(db::Db& db, std::int64_t staff_id, std::string_view pin) {
  return staff_login(db, PinCheck::unverified(PinQuery::login(staff_id, pin)));
}

Result<StaffMember> staff_login(db::Db& db, const PinCheck& check) {
  MORVIKA_VERIFY(check.query.only.has_value(), "a login names its member");
  std::int64_t staff_id = *check.query.only;
  TRY(pin_throttle_check(db));
  // An unknown or deactivated member has no stored PIN to match, and is answered like a wrong PIN.
  if (!TRY(pin_check_match(db, check))) return fail(pin_throttle_wrong(db, "PIN hatalı"));
  TRY(pin_check_upgrade_legacy(db, staff_id, check));
  StaffMember member = TRY(staff_get(db, staff_id));
  TRY(pin_throttle_success(db));
  TRY(meta_set(db, "active_staff_id", std::to_string(staff_id)));
  TRY(meta_set(db, "active_staff_since", now_store()));
  return member;
}

std::optional<StaffMember> staff_current(db::Db& db) {
  auto id = active_staff_id_get(db);
  if (!id) return std::nullopt;
  if (auto member = staff_get(db, *id); member && member->is_active) return std::move(*member);
  (void)staff_clear_active(db);
  return std::nullopt;
}

}  // namespace morvika::pos
