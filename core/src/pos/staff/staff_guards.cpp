#include "pos/staff/staff_guards.hpp"

#include <chrono>
#include <cmath>

#include "pos/pos_error.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_session.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/settings.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr double kFreshManagerHours = 8.0;

bool is_manager(const StaffMember& m) {
  return m.role == kRoleManager;
}

PinCheck locked_check(std::optional<std::string_view> pin) {
  return PinCheck::unverified(PinQuery::approval(pin));
}

// The void threshold read so that a failed read refuses instead of reading as "no threshold": a large
// void or refund must never slip past the manager because the settings could not be read. A stored value
// that is not a finite number reads as none, as the settings page loads it.
Result<double> void_alert_threshold_read(db::Db& db) {
  auto stored = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = 'void_alert_threshold'"));
  auto threshold = parse_opt_f64(stored);
  if (!threshold || !std::isfinite(*threshold)) return 0.0;
  return *threshold;
}

}  // namespace

Status ensure_cashier_logged_in(db::Db& db) {
  if (TRY(staff_active_count(db)) == 0) return {};
  if (!staff_current(db)) {
    return fail(pos_error(pos_err::kLoginRequired, "Önce kasiyer girişi yapın (aktif kasiyer yok)"));
  }
  return {};
}

Status ensure_manager(db::Db& db) {
  if (TRY(staff_active_count(db)) == 0) return {};
  auto member = staff_current(db);
  if (!member) return fail("önce yönetici PIN'i ile giriş yapın");
  if (!is_manager(*member)) return fail("bu işlem için yönetici yetkisi gerekir");
  return {};
}

Result<StaffMember> staff_verify_manager_pin(db::Db& db, std::string_view pin) {
  return staff_verify_manager_pin(db, locked_check(pin));
}

Result<StaffMember> staff_verify_manager_pin(db::Db& db, const PinCheck& pin) {
  // Approvals count in the till's own lane: a cashier's right login PIN between wrong approver PINs does
  // not clear it, only a manager's right PIN does.
  const PinLane lane = pin_lane_approval();
  TRY(pin_throttle_check(db, lane));
  auto found = TRY(staff_find_by_pin(db, pin));
  if (!found || !is_manager(*found)) return fail(pin_throttle_wrong(db, lane, "yönetici PIN'i hatalı"));
  TRY(pin_throttle_success(db, lane));
  return std::move(*found);
}

bool manager_login_fresh(db::Db& db) {
  auto since_text = meta_get(db, "active_staff_since");
  if (!since_text) return false;
  auto since = parse_rfc3339(*since_text);
  if (!since) return false;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now() - *since).count();
  double hours = static_cast<double>(seconds) / 3600.0;
  return hours >= 0.0 && hours < kFreshManagerHours;
}

Result<std::optional<std::int64_t>> ensure_manager_approval(db::Db& db, std::optional<std::string_view> approver_pin) {
  return ensure_manager_approval(db, locked_check(approver_pin));
}

Result<std::optional<std::int64_t>> ensure_manager_approval(db::Db& db, const PinCheck& approver_pin) {
  if (TRY(staff_active_count(db)) <= 0) return std::optional<std::int64_t>();
  // A PIN that was typed is checked and counted even where the logged-in manager would have sufficed:
  // passing over it would let a window take any four digits for a manager's word.
  const bool typed = approver_pin.query.pin && !approver_pin.query.pin->empty();
  if (auto member = staff_current(db); !typed && member && is_manager(*member) && manager_login_fresh(db)) {
    return std::optional<std::int64_t>();
  }
  if (!approver_pin.query.pin) {
    return fail(pos_error(pos_err::kManagerApprovalRequired, "bu işlem için yönetici onayı gerekli"));
  }
  StaffMember manager = TRY(staff_verify_manager_pin(db, approver_pin));
  return std::optional<std::int64_t>(manager.id);
}

Result<std::optional<bool>> staff_permission_flag(db::Db& db, std::string_view key) {
  std::string_view sql;
  if (key == "void") {
    sql = "SELECT can_void FROM staff WHERE id = ?1";
  } else if (key == "reports") {
    sql = "SELECT can_reports FROM staff WHERE id = ?1";
  } else if (key == "close_day") {
    sql = "SELECT can_close_day FROM staff WHERE id = ?1";
  } else {
    return std::optional<bool>();
  }
  auto id = active_staff_id_get(db);
  if (!id) return std::optional<bool>();
  auto value = TRY_CTX(db.query_value<std::optional<std::int64_t>>(sql, *id), "kasiyer izni okunamadı");
  if (!value || !*value) return std::optional<bool>();
  return std::optional<bool>(**value != 0);
}

Status ensure_void_permission(db::Db& db) {
  if (!capabilities_get(db).cap_void) return fail("Bu işlem için yetkiniz yok (iade/iptal kapalı)");
  // A permission that cannot be read refuses: an unreadable row must not grant voids.
  auto flag = TRY(staff_permission_flag(db, "void"));
  if (flag.has_value() && !*flag) return fail("Bu işlem için kasiyer izniniz kapalı (iade/iptal) — yönetici gerekli");
  return {};
}

Result<std::optional<std::int64_t>> ensure_void_threshold_approval(db::Db& db,
                                                                   std::optional<std::string_view> approver_pin,
                                                                   double amount) {
  return ensure_void_threshold_approval(db, locked_check(approver_pin), amount);
}

Result<std::optional<std::int64_t>> ensure_void_threshold_approval(db::Db& db, const PinCheck& approver_pin,
                                                                   double amount) {
  double threshold = TRY(void_alert_threshold_read(db));
  if (threshold <= 0.0 || threshold >= std::fabs(amount)) return std::optional<std::int64_t>();
  return ensure_manager_approval(db, approver_pin);
}

Result<std::optional<std::int64_t>> ensure_comp_within_limit(db::Db& db, std::optional<std::string_view> approver_pin,
                                                             double amount) {
  return ensure_comp_within_limit(db, locked_check(approver_pin), amount);
}

Result<std::optional<std::int64_t>> ensure_comp_within_limit(db::Db& db, const PinCheck& approver_pin, double amount) {
  auto id = active_staff_id_get(db);
  if (!id) return std::optional<std::int64_t>();
  auto limit =
      TRY(db.query_value<std::optional<std::int64_t>>("SELECT comp_limit_cents FROM staff WHERE id = ?1", *id));
  if (!limit || !*limit) return std::optional<std::int64_t>();
  std::int64_t limit_kurus = **limit;
  if (lira_to_kurus(round2(amount)) <= limit_kurus) return std::optional<std::int64_t>();
  if (approver_pin.query.pin) {
    StaffMember manager = TRY(staff_verify_manager_pin(db, approver_pin));
    return std::optional<std::int64_t>(manager.id);
  }
  return fail(pos_error(pos_err::kCompLimitExceeded,
                        fmt::format("İkram limitiniz {:.2f} TL — {:.2f} TL için yönetici onayı gerekli",
                                    kurus_to_lira(limit_kurus), amount)));
}

}  // namespace morvika::pos
