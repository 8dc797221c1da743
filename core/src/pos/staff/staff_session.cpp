/*
 * Counts the active rows of `staff`, and ends a login by deleting the two `meta` keys that hold
 * it.
 */
#include "pos/staff/staff_session.hpp"

namespace morvika::pos {

Result<std::int64_t> staff_active_count(db::Db& db) {
  auto n = TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM staff WHERE is_active = 1"));
  return n.value_or(0);
}

Status staff_clear_active(db::Db& db) {
  return db.run("DELETE FROM meta WHERE key IN (?1, ?2)", "active_staff_id", "active_staff_since");
}

}  // namespace morvika::pos
