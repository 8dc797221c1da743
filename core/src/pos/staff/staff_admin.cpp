/*
 * Validates and writes changes to the staff table. Creation and PIN reset follow one order: format
 * check, search for another user of the PIN, new hash, row write, then a tag tied to that same
 * hash. The overloads taking a plain PIN wrap it in an unverified PinCheck and hand it to the
 * forms that do the work. No transaction is opened here, so the several writes of one call stand
 * or fall together only inside one the caller holds.
 */
#include "pos/staff/staff_admin.hpp"

#include <cmath>
#include <string>

#include "pos/staff/pin_hash.hpp"
#include "pos/staff/pin_tag.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_session.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kPinTakenChooseAnother =
    "Bu PIN başka bir aktif kasiyer tarafından kullanılıyor — farklı bir PIN seçin";
constexpr std::string_view kPinTakenResetFirst =
    "Bu PIN başka bir aktif kasiyer tarafından kullanılıyor — önce PIN'i sıfırlayın";

// None becomes NULL, which keeps "no override" apart from an explicit false, stored as 0.
std::optional<std::int64_t> flag_column(std::optional<bool> v) {
  if (!v) return std::nullopt;
  return *v ? 1 : 0;
}

Status refuse_taken_pin(db::Db& db, const PinCheck& pin) {
  // TRY passes on a failed search as an error, so a PIN counts as free only after a search that
  // worked.
  if (TRY(pin_check_match(db, pin))) return fail(std::string(kPinTakenChooseAnother));
  return {};
}

// The role the new member gets: a manager when the table has no row at all, else the one asked for.
Result<std::string_view> creation_role(db::Db& db, std::string_view name, std::string_view pin, std::string_view role) {
  if (trim_ws(name).empty()) return fail("kasiyer adı boş olamaz");
  TRY(check_text(TextField::name, trim_ws(name)));
  TRY(pin_format_check(pin));
  // Inactive members count as well, so deactivated rows still keep a new member from being made
  // manager automatically. On an empty table the role is not even validated: an unknown one gives
  // a manager, not an error.
  auto rows = TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM staff")).value_or(0);
  if (rows == 0) return kRoleManager;
  if (role != kRoleCashier && role != kRoleManager) return fail("geçersiz rol: {}", quote_for_log(role));
  return role;
}

}  // namespace

Result<StaffMember> staff_create(db::Db& db, std::string_view name, std::string_view pin, std::string_view role) {
  return staff_create(db, name, role, PinCheck::unverified(PinQuery::new_pin(pin)));
}

Status staff_create_precheck(db::Db& db, std::string_view name, std::string_view pin, std::string_view role) {
  TRY(creation_role(db, name, pin, role));
  return {};
}

Result<StaffMember> staff_create(db::Db& db, std::string_view name, std::string_view role, const PinCheck& pin) {
  // A missing PIN is read as empty and fails the four-digit rule here, so the steps below have a
  // real PIN. The returned role may be a view of the `role` argument, which has to live until the
  // INSERT.
  std::string_view stored_role = TRY(creation_role(db, name, pin.query.pin.value_or(std::string()), role));
  TRY(refuse_taken_pin(db, pin));
  std::string hash = TRY(pin_check_new_hash(pin));
  TRY(db.run("INSERT INTO staff(name, pin_hash, role, is_active, created_at)\nVALUES(?1, ?2, ?3, 1, ?4)", trim_ws(name),
             hash, stored_role, now_store()));
  // Read before the tag is stored, since an insert into another table can move the last row id.
  const std::int64_t id = db.last_insert_rowid();
  TRY(pin_tag_store(db, id, pin.query.pin.value_or(std::string()), hash));
  return staff_get(db, id);
}

Status staff_reset_pin(db::Db& db, std::int64_t id, std::string_view new_pin) {
  return staff_reset_pin(db, id, PinCheck::unverified(PinQuery::new_pin(new_pin, id)));
}

Status staff_reset_pin(db::Db& db, std::int64_t id, const PinCheck& new_pin) {
  // Leaving out a different id would hide that member's PIN from the search and could report this
  // member's own current PIN as taken.
  MORVIKA_VERIFY(new_pin.query.exclude == id, "a PIN reset leaves the member's own PIN out of the search");
  TRY(pin_format_check(new_pin.query.pin.value_or(std::string())));
  TRY(refuse_taken_pin(db, new_pin));
  std::string hash = TRY(pin_check_new_hash(new_pin));
  TRY(db.run("UPDATE staff SET pin_hash = ?2 WHERE id = ?1", id, hash));
  // An UPDATE for an unknown id succeeds without touching a row, so the change count is what
  // reveals a missing member; it has to be read before the tag write replaces it.
  if (db.changes() == 0) return fail("kasiyer bulunamadı: {}", id);
  return pin_tag_store(db, id, *new_pin.query.pin, hash);
}

Result<StaffMember> staff_set_active(db::Db& db, std::int64_t id, bool active) {
  StaffMember member = TRY(staff_get(db, id));
  // With two active managers the first deactivation finds one other and passes; the second finds
  // none and is refused. A manager who is already inactive skips the count.
  if (!active && member.is_active && member.role == kRoleManager) {
    auto others = TRY(db.query_value<std::int64_t>(
        "SELECT COUNT(*) FROM staff WHERE is_active = 1 AND role = 'yonetici' AND id != ?1", id));
    if (others.value_or(0) == 0) return fail("son aktif yönetici pasifleştirilemez");
  }
  if (active && !member.is_active) {
    // Argon2 hashes carry their own salts, so equal PINs show only between two older digests.
    auto stored = TRY(db.query_value<std::string>("SELECT pin_hash FROM staff WHERE id = ?1", id));
    if (stored && pin_hash_is_legacy(*stored)) {
      // Digests made with the same salt are equal for equal PINs, so comparing the stored texts
      // finds a clash without knowing the PIN.
      auto taken = TRY(db.query_value<bool>(
          "SELECT EXISTS(SELECT 1 FROM staff WHERE is_active = 1 AND pin_hash = ?1 AND id != ?2)", *stored, id));
      if (taken.value_or(false)) return fail(std::string(kPinTakenResetFirst));
    }
  }
  TRY(db.run("UPDATE staff SET is_active = ?2 WHERE id = ?1", id, active ? 1 : 0));
  // Another member's login is left alone; without this step the deactivated member would stay
  // recorded as the active one.
  if (!active && active_staff_id_get(db) == id) TRY(staff_clear_active(db));
  return staff_get(db, id);
}

Result<StaffMember> staff_set_permissions(db::Db& db, std::int64_t id, std::optional<bool> can_void,
                                          std::optional<bool> can_reports, std::optional<bool> can_close_day) {
  // All three columns are overwritten on every call, so an argument left empty clears an earlier
  // override instead of keeping it.
  TRY(db.run("UPDATE staff SET can_void = ?2, can_reports = ?3, can_close_day = ?4 WHERE id = ?1", id,
             flag_column(can_void), flag_column(can_reports), flag_column(can_close_day)));
  return staff_get(db, id);
}

Result<StaffMember> staff_set_limits(db::Db& db, std::int64_t id, std::optional<std::int64_t> comp_limit_cents,
                                     std::optional<double> discount_max_pct) {
  // Zero is refused and does not stand for "no limit"; that is what none, stored as NULL, means.
  if (comp_limit_cents && *comp_limit_cents <= 0) {
    return fail("ikram limiti 0'dan büyük olmalı (sınırsız için boş bırakın)");
  }
  TRY(checked_kurus(comp_limit_cents));
  // Written as a negated range so that NaN is refused: its comparisons are all false, and testing
  // for below 0 or above 100 would let it through.
  if (discount_max_pct && !(*discount_max_pct >= 0.0 && *discount_max_pct <= 100.0)) {
    return fail("indirim yüzdesi 0-100 arasında olmalı");
  }
  TRY(db.run("UPDATE staff SET comp_limit_cents = ?2, discount_max_pct = ?3 WHERE id = ?1", id, comp_limit_cents,
             discount_max_pct));
  return staff_get(db, id);
}

Result<StaffMember> staff_link_cloud(db::Db& db, std::int64_t id, std::optional<std::int64_t> cloud_user_id) {
  // Looked up first so that a failed lookup ends the call before the write.
  TRY(staff_get(db, id));
  TRY(db.run("UPDATE staff SET cloud_user_id = ?2 WHERE id = ?1", id, cloud_user_id));
  return staff_get(db, id);
}

Status staff_wipe(db::Db& db) {
  TRY(db.run("DELETE FROM staff"));
  TRY(staff_clear_active(db));
  TRY(db.run("DELETE FROM meta WHERE key = ?1", "active_staff_id"));
  // Tags live in `meta` under member ids, so deleting the staff rows does not remove them.
  TRY(pin_tags_clear(db));
  return pin_throttle_clear_all(db);
}

}  // namespace morvika::pos
