/*
 * Guards, stores and counts the openings of the cash drawer that belong to no sale. An opening
 * passes the reason, permission and open-day checks in turn and then becomes a row; the audit
 * entry and the owner's alert come after it and cannot undo it. The day session id on the row ties
 * the parts together: the alert and the report both count rows by it, so taking a row back changes
 * both. Cashiers are named in the report as the staff table has them when it is read.
 */
#include "pos/cash/drawer_events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>

#include "logging/log.hpp"
#include "pos/day/day_session.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_session.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/settings.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::cash";
constexpr std::string_view kUnnamed = "(isimsiz)";

// With cashiers in use, opening the drawer by hand is tied to the right to void, or to a manager: a
// logged-in member, then a manager, or the device's void capability together with the member's own right to
// void. A locked till opens nothing, and a cashier whose refunds are refused opens no drawer either.
Status ensure_may_open_by_hand(db::Db& db) {
  // Without active staff there is nobody who could log in, so the drawer opens with no further
  // check.
  if (TRY(staff_active_count(db)) == 0) return {};
  TRY(ensure_cashier_logged_in(db));
  if (auto member = staff_current(db); member && member->role == kRoleManager) return {};
  // The member's flag is read once the device has the capability. A flag without a value counts as
  // granted; a failed read refuses the opening with its own error.
  const bool may_void = capabilities_get(db).cap_void && TRY(staff_permission_flag(db, "void")).value_or(true);
  if (may_void) return {};
  return fail("bu islem icin yetkiniz yok (cekmeceyi elle acma iade/iptal iznine veya yoneticiye bagli)");
}

// Empty when no member is active or the id has no staff row, so the alert still goes out, without
// a name.
std::string active_staff_name(db::Db& db) {
  auto id = active_staff_id_get(db);
  if (!id) return {};
  auto member = staff_get(db, *id);
  return member ? member->name : std::string();
}

// The owner hears of the day's fifth opening once; the key is new each time, so a fifth opening that was
// taken back and made again warns again.
void queue_no_sale_alert(db::Db& db) {
  std::string key = store_new_uuid();
  Json payload = {{"count", kNoSaleAlertAt},
                  {"created_at", now_store()},
                  {"idempotency_key", key},
                  {"kind", "no_sale"},
                  {"staff_name", active_staff_name(db)}};
  auto queued = outbox_enqueue(db, "audit_alert", 0, "pos.audit_alert", to_text(payload), key);
  if (!queued)
    log::warn(kLogTarget, "audit_alert (no_sale eşik uyarısı) outbox'a yazılamadı: {}", queued.error().chain());
}

Result<std::int64_t> openings_of_day(db::Db& db, std::int64_t day_session_id) {
  auto n =
      TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM drawer_events WHERE day_session_id = ?1", day_session_id));
  return n.value_or(0);
}

// Keeps the cashier's id beside the label until the labels are final, as the id is needed to tell
// two equal names apart.
struct StaffGroup {
  std::optional<std::int64_t> staff_id;
  LabelCount row;
};

Result<std::vector<LabelCount>> openings_by_staff(db::Db& db, std::int64_t day_session_id) {
  // The left join keeps openings without a cashier and those whose staff row is gone, so the
  // groups add up to the day's total. All openings without a cashier form one group.
  auto st =
      TRY(db.query("SELECT d.staff_id, s.name, COUNT(*) FROM drawer_events d LEFT JOIN staff s ON s.id = d.staff_id "
                   "WHERE d.day_session_id = ?1 GROUP BY d.staff_id ORDER BY d.staff_id",
                   day_session_id));
  std::vector<StaffGroup> groups;
  while (TRY(st.step())) {
    auto [staff_id, name, count] = st.row<std::optional<std::int64_t>, std::optional<std::string>, std::int64_t>();
    std::string label = staff_id && name ? std::string(trim_ws(*name)) : std::string();
    if (label.empty()) label = kUnnamed;
    groups.push_back({staff_id, {std::move(label), count}});
  }
  // Stable, so that equal labels keep the order of their cashiers' ids (openings without a cashier first).
  std::stable_sort(groups.begin(), groups.end(), [](const StaffGroup& a, const StaffGroup& b) {
    if (a.row.count != b.row.count) return a.row.count > b.row.count;
    return a.row.label < b.row.label;
  });
  // Uses are counted before a label is changed, so each sharer gets its suffix: cashiers 3 and 7,
  // both "Ali", become "Ali #3" and "Ali #7". The group without a cashier has no id to add and
  // stays "(isimsiz)", even beside a nameless cashier 4, who becomes "(isimsiz) #4".
  std::map<std::string, int> uses;
  for (const StaffGroup& g : groups) ++uses[g.row.label];
  std::vector<LabelCount> out;
  for (StaffGroup& g : groups) {
    if (uses[g.row.label] > 1 && g.staff_id) g.row.label = fmt::format("{} #{}", g.row.label, *g.staff_id);
    out.push_back(std::move(g.row));
  }
  return out;
}

Result<std::vector<LabelCount>> openings_by_reason(db::Db& db, std::int64_t day_session_id) {
  auto st =
      TRY(db.query("SELECT reason, COUNT(*) FROM drawer_events WHERE day_session_id = ?1 GROUP BY reason "
                   "ORDER BY COUNT(*) DESC, reason ASC",
                   day_session_id));
  std::vector<LabelCount> out;
  while (TRY(st.step())) {
    auto [reason, count] = st.row<std::string, std::int64_t>();
    out.push_back({std::move(reason), count});
  }
  return out;
}

}  // namespace

Result<std::int64_t> drawer_open_manual_record(db::Db& db, std::string_view reason,
                                               const std::optional<std::string>& note) {
  std::string_view code = trim_ws(reason);
  if (std::find(kDrawerOpenReasons.begin(), kDrawerOpenReasons.end(), code) == kDrawerOpenReasons.end()) {
    return fail("gecersiz cekmece acma gerekcesi: '{}'", quote_for_log(code));
  }
  TRY(ensure_may_open_by_hand(db));
  auto day = TRY(day_current(db));
  if (!day) return fail("gun kapali — cekmece acilisi kaydedilemez");

  // The trimmed code is stored, so " kontrol " and "kontrol" fall into one group of the report.
  TRY(db.run("INSERT INTO drawer_events(reason, note, staff_id, day_session_id, created_at) VALUES(?1, ?2, ?3, ?4, ?5)",
             code, note, active_staff_id_get(db), day->id, now_store()));
  // Read before the audit insert, which would put its own row id in place of this one.
  std::int64_t id = db.last_insert_rowid();

  auto audit = audit_log_insert(db, "drawer_open_manual", std::nullopt, id, std::nullopt, std::nullopt,
                                fmt::format("çekmece elle açıldı: {}", code), std::nullopt);
  if (!audit) log::warn(kLogTarget, "drawer_open_manual audit_log yazılamadı: {}", audit.error().chain());

  // The count includes the row just stored: four earlier openings give 5 and queue the alert, five
  // give 6 and queue none. If the count cannot be read, the alert is skipped and the opening still
  // succeeds.
  if (auto count = openings_of_day(db, day->id); count && *count == kNoSaleAlertAt) queue_no_sale_alert(db);
  return id;
}

Status drawer_event_delete(db::Db& db, std::int64_t local_id) {
  return db.run("DELETE FROM drawer_events WHERE local_id = ?1", local_id);
}

// The three reads filter on the same day, so each list adds up to the total as long as no row
// changes between them. A day without openings gives 0 and two empty lists; a failing read returns
// its error instead of a partial report.
Result<NoSaleReport> no_sale_report(db::Db& db, std::int64_t day_session_id) {
  NoSaleReport report;
  report.total = TRY(openings_of_day(db, day_session_id));
  report.by_staff = TRY(openings_by_staff(db, day_session_id));
  report.by_reason = TRY(openings_by_reason(db, day_session_id));
  return report;
}

}  // namespace morvika::pos
