#include "pos/sessions/session_details.hpp"

#include <string>

#include "pos/store/audit.hpp"
#include "pos/store/columns.hpp"

namespace morvika::pos {
namespace {

Status ensure_open_check_changed(db::Db& db, std::int64_t check_id) {
  if (db.changes() == 0) return fail("açık adisyon bulunamadı: {}", check_id);
  return {};
}

}  // namespace

Status session_note_set(db::Db& db, std::int64_t check_id, std::optional<std::string_view> note,
                        std::optional<std::string_view> remind_at) {
  TRY(db.run("UPDATE sessions SET note = ?2, note_remind_at = ?3 WHERE local_id = ?1 AND status = 'open'", check_id,
             note, remind_at));
  return ensure_open_check_changed(db, check_id);
}

Status session_guests_update(db::Db& db, std::int64_t check_id, std::int64_t guest_count) {
  auto tx = TRY(db.begin());
  std::int64_t old_count = 0;
  {
    // The status is compared by SQLite: compared here as text, GCC 12's Release build reports a string it
    // cannot prove initialised and, with warnings as errors, stops.
    auto st = TRY(db.query("SELECT status = 'open', guest_count FROM sessions WHERE local_id = ?1", check_id));
    if (!TRY(st.step())) return fail("adisyon bulunamadi: {}", check_id);
    if (TRY(columns::i64(st, 0)) == 0) return fail("yalnız açık adisyonun kişi sayısı değiştirilebilir");
    old_count = TRY(columns::i64(st, 1));
  }
  TRY(db.run("UPDATE sessions SET guest_count = ?2 WHERE local_id = ?1", check_id, guest_count));
  // In the same transaction: a count whose change is not on record is not kept either.
  TRY(audit_log_insert(db, "session.guests_updated", "session", check_id, std::to_string(old_count),
                       std::to_string(guest_count), std::nullopt, std::nullopt));
  return tx.commit();
}

Status session_waiter_assign(db::Db& db, std::int64_t check_id, std::optional<std::int64_t> staff_id) {
  TRY(db.run("UPDATE sessions SET waiter_staff_id = ?2 WHERE local_id = ?1 AND status = 'open'", check_id, staff_id));
  return ensure_open_check_changed(db, check_id);
}

}  // namespace morvika::pos
