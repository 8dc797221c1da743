#include "pos/day/day_reopen.hpp"

#include <fmt/format.h>

#include "pos/day/day_session.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/tenant_tz.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// Only today's Z may be taken back: a day closed on an earlier date is corrected by a later entry.
bool closed_today(std::string_view closed_at) {
  auto instant = parse_rfc3339(closed_at);
  if (!instant) return false;
  return business_date_in_tz(*instant, tenant_tz_get()) == business_date_today();
}

}  // namespace

Result<DaySession> day_reopen(db::Db& db, std::int64_t day_id, std::string_view reason, const PinCheck& approver_pin) {
  const DaySession day = TRY(day_get(db, day_id));
  if (!day.closed_at) {
    // Already open (a retry after a lost answer): nothing changes, but the same approval is asked as for the
    // first call, so a wrong PIN is refused here too.
    TRY(ensure_manager_approval(db, approver_pin));
    return day;
  }
  if (TRY(day_current(db))) return fail("başka bir açık gün var — önce onu kapatın");
  auto later = TRY(db.query_value<std::int64_t>(
      "SELECT EXISTS(SELECT 1 FROM day_sessions WHERE id != ?1 AND (opened_at > ?2 OR (closed_at IS NOT NULL AND "
      "closed_at > ?2)))",
      day_id, *day.closed_at));
  if (later.value_or(0) != 0) {
    return fail("bu gün en son kapanan gün değil — sonraki Z'ler önce geri açılmalı (mükerrer sayım riski)");
  }
  if (!closed_today(*day.closed_at)) {
    return fail("yalnız BUGÜN kapanan gün geri açılabilir (geçmiş günün Z'si düzeltme kaydı gerektirir)");
  }
  const std::string why(trim_ws(reason));
  if (why.empty()) return fail("gün geri açma gerekçesi zorunlu");
  const std::optional<std::int64_t> approver = TRY(ensure_manager_approval(db, approver_pin));

  auto tx = TRY(db.begin());
  TRY(db.run("UPDATE day_sessions SET closed_at = NULL, z_snapshot_json = NULL WHERE id = ?1", day_id));
  TRY(audit_log_insert(db, "reopen_day", fmt::format("Gün Z-{}", day.z_no), day_id, "closed", "open", why, approver));
  TRY(tx.commit());
  return day_get(db, day_id);
}

}  // namespace morvika::pos
