/*
 * Reads `staff` rows into StaffMember and looks members up by PIN. The three SELECTs name the same
 * eleven columns in the order read_member expects. The PIN functions hold no hashing of their own:
 * they wrap a plain PIN in an unverified PinCheck and hand it to the pin_check functions.
 */
#include "pos/staff/staff_store.hpp"

#include "pos/store/meta.hpp"
#include "util/ids.hpp"

namespace morvika::pos {
namespace {

// Null stays apart from 0: none means no override was set, while 0 is the explicit refusal that
// the guards act on.
std::optional<bool> permission_column(const db::Statement& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.get_int(col) != 0;
}

// Reads by position, so a new column belongs at the end of all three SELECTs and of this list.
StaffMember read_member(const db::Statement& st) {
  StaffMember m;
  m.id = st.get_int(0);
  m.name = st.get_text(1);
  m.role = st.get_text(2);
  m.is_active = st.get_int(3) != 0;
  m.created_at = st.get_text(4);
  m.can_void = permission_column(st, 5);
  m.can_reports = permission_column(st, 6);
  m.can_close_day = permission_column(st, 7);
  m.cloud_user_id = st.get<std::optional<std::int64_t>>(8);
  m.comp_limit_cents = st.get<std::optional<std::int64_t>>(9);
  m.discount_max_pct = st.get<std::optional<double>>(10);
  return m;
}

Result<std::vector<StaffMember>> read_members(db::Statement st) {
  std::vector<StaffMember> out;
  while (TRY(st.step())) out.push_back(read_member(st));
  return out;
}

}  // namespace

Result<std::vector<StaffMember>> staff_list(db::Db& db, bool include_inactive) {
  if (include_inactive) {
    return read_members(TRY(
        db.query("SELECT id, name, role, is_active, created_at, can_void, can_reports, can_close_day, cloud_user_id, "
                 "comp_limit_cents, discount_max_pct FROM staff ORDER BY is_active DESC, name")));
  }
  return read_members(
      TRY(db.query("SELECT id, name, role, is_active, created_at, can_void, can_reports, can_close_day, cloud_user_id, "
                   "comp_limit_cents, discount_max_pct FROM staff WHERE is_active = 1 ORDER BY name")));
}

Result<StaffMember> staff_get(db::Db& db, std::int64_t id) {
  auto st =
      TRY(db.query("SELECT id, name, role, is_active, created_at, can_void, can_reports, can_close_day, cloud_user_id, "
                   "comp_limit_cents, discount_max_pct FROM staff WHERE id = ?1",
                   id));
  // A missing member is an error here, not an empty answer, so callers such as staff_login need no
  // separate check.
  if (!TRY(st.step())) return fail("kasiyer bulunamadı: {}", id);
  return read_member(st);
}

Result<std::string> staff_pin_salt_get(db::Db& db) {
  auto stored = TRY_CTX(db.query_value<std::string>("SELECT value FROM meta WHERE key = ?1", "staff_pin_salt"),
                        "PIN tuzu okunamadı");
  if (stored && !stored->empty()) return std::move(*stored);
  std::string salt = new_uuid_string();
  // Stored before it is returned: if the write fails, no caller gets a salt that the next call
  // would not find.
  TRY(meta_set(db, "staff_pin_salt", salt));
  return salt;
}

Result<std::optional<std::int64_t>> staff_pin_match(db::Db& db, std::string_view pin,
                                                    std::optional<std::int64_t> exclude) {
  PinQuery query;
  query.pin = std::string(pin);
  query.exclude = exclude;
  return pin_check_match(db, PinCheck::unverified(std::move(query)));
}

Status staff_pin_rehash(db::Db& db, std::int64_t id, std::string_view pin) {
  return pin_check_upgrade_legacy(db, id, PinCheck::unverified(PinQuery::approval(pin)));
}

Result<std::optional<StaffMember>> staff_find_by_pin(db::Db& db, std::string_view pin) {
  return staff_find_by_pin(db, PinCheck::unverified(PinQuery::approval(pin)));
}

Result<std::optional<StaffMember>> staff_find_by_pin(db::Db& db, const PinCheck& check) {
  auto id = TRY(pin_check_match(db, check));
  // No match is an ordinary empty answer, which leaves the refusal to the caller.
  if (!id) return std::optional<StaffMember>();
  // A failed upgrade returns its error, and the member is not answered.
  TRY(pin_check_upgrade_matched(db, *id, check));
  return std::optional<StaffMember>(TRY(staff_get(db, *id)));
}

}  // namespace morvika::pos
