#include "pos/sessions/table_online.hpp"

#include <algorithm>

#include "pos/backup/restore.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {


// A cloud check settled here: one of this till's checks closed, written off or merged into another under that
// cloud id (a merged check's guests pay with the check it joined, not with the next guests on its table), the cloud
// check whose money a close on the table took, or one a restore went back past (its guests are gone).
Result<bool> cloud_check_settled_here(db::Db& db, std::optional<std::int64_t> table_id, std::int64_t cloud_check) {
  auto found = TRY(db.query_value<std::int64_t>(
      "SELECT 1 WHERE EXISTS (SELECT 1 FROM sessions WHERE server_id = ?2 AND status IN ('closed', 'written_off', "
      "'merged')) "
      "OR EXISTS (SELECT 1 FROM tables WHERE id = ?1 AND online_settled_session_id = ?2) "
      "OR EXISTS (SELECT 1 FROM meta WHERE key = ?3 AND instr(',' || value || ',', ',' || ?2 || ',') > 0)",
      table_id, cloud_check, kChecksGoneByRestoreKey));
  return found.has_value();
}

// What the cloud tells of `cloud_check` on the table is not for the table's guests here: the check open on the
// table is known to the cloud by another id (a till restored to before a check came and went has the table's
// earlier guests seated again), or `cloud_check` is open here at another table (a till restored to before the
// check moved to this one seats its guests where they sat then).
Result<bool> another_check_open_on(db::Db& db, std::optional<std::int64_t> table_id, std::int64_t cloud_check) {
  auto other = TRY(db.query_value<std::int64_t>(
      "SELECT 1 FROM sessions WHERE status = 'open' AND ((table_id = ?1 AND server_id IS NOT NULL AND server_id != "
      "?2) OR (server_id = ?2 AND table_id IS NOT ?1)) LIMIT 1",
      table_id, cloud_check));
  return other.has_value();
}

}  // namespace

Status table_online_credit_end(db::Db& db, std::int64_t table_id, std::optional<std::int64_t> check_cloud_id) {
  return db.run(
      "UPDATE tables SET online_settled = online_settled + MAX(online_paid, 0), online_settled_session_id = "
      "COALESCE(online_session_id, ?2, online_settled_session_id), online_session_id = NULL, online_paid = 0 "
      "WHERE id = ?1",
      table_id, check_cloud_id);
}

Status table_online_credit_back(db::Db& db, std::int64_t table_id, double amount) {
  return db.run(
      "UPDATE tables SET online_paid = online_paid + ?2, online_settled = MAX(online_settled - ?2, 0), "
      "online_settled_session_id = NULL WHERE id = ?1",
      table_id, amount);
}

Status table_online_money_apply(db::Db& db, std::int64_t table_id, double online_paid,
                                std::optional<std::int64_t> cloud_check) {
  if (cloud_check && (TRY(cloud_check_settled_here(db, table_id, *cloud_check)) ||
                      TRY(another_check_open_on(db, table_id, *cloud_check))))
    return {};
  double settled = 0;
  double counted = 0;
  std::optional<std::int64_t> counted_for;
  {
    auto row =
        TRY(db.query("SELECT online_settled, online_paid, online_session_id FROM tables WHERE id = ?1", table_id));
    if (!TRY(row.step())) return {};
    settled = TRY(columns::f64(row, 0));
    counted = TRY(columns::f64(row, 1));
    counted_for = TRY(columns::opt_i64(row, 2));
  }
  // An answer that names no check and still counts what the closes took has not heard of them yet: what it
  // counts beyond that was paid since. An answer below it, or one naming a check not settled here, is the
  // cloud's word on a new check.
  double answered = online_paid;
  std::optional<std::int64_t> answered_for = cloud_check;
  bool keeps_settled = false;
  if (!cloud_check && settled > 0 && online_paid >= settled - kHalfKurus) {
    answered = round2(std::max(online_paid - settled, 0.0));
    keeps_settled = true;
  }
  std::optional<std::int64_t> check_cloud_id;
  double carried = 0;
  bool check_open = false;
  {
    auto open = TRY(db.query(
      "SELECT s.server_id, COALESCE((SELECT SUM(m.merged_online_paid) FROM sessions m WHERE m.status = 'merged' "
      "AND (EXISTS (SELECT 1 FROM orders o WHERE o.merged_from_session_id = m.local_id AND o.session_local_id = "
      "s.local_id) OR EXISTS (SELECT 1 FROM session_payments p WHERE p.merged_from_session_id = m.local_id AND "
      "p.session_local_id = s.local_id))), 0) FROM sessions s WHERE s.table_id = ?1 AND s.status = 'open' LIMIT 1",
      table_id));
    if (TRY(open.step())) {
      check_open = true;
      check_cloud_id = TRY(columns::opt_i64(open, 0));
      carried = TRY(columns::f64(open, 1));
    }
  }
  if (check_open) {
    // The money counted for the check open here is that check's: the money of checks merged into it is theirs,
    // and the cloud's figure for this one leaves it alone; of its own, an answer takes away only when it names
    // this check with less. An answer that names no check, or another one, may find more, never less.
    const double own = std::max(counted - carried, 0.0);
    const bool names_it = cloud_check && (check_cloud_id == cloud_check || counted_for == cloud_check ||
                                          (!check_cloud_id && !counted_for));
    if (!names_it) {
      answered = std::max(answered, own);
      answered_for = counted_for;
    }
    answered = round2(answered + carried);
  }
  if (keeps_settled) {
    return db.run("UPDATE tables SET online_paid = ?2, online_session_id = ?3 WHERE id = ?1", table_id, answered,
                  answered_for);
  }
  return db.run("UPDATE tables SET online_paid = ?2, online_session_id = ?3, online_settled = 0 WHERE id = ?1",
                table_id, answered, answered_for);
}

Result<bool> remote_order_settled_here(db::Db& db, std::int64_t server_id, std::optional<std::int64_t> table_id,
                                       std::optional<std::int64_t> cloud_check) {
  auto kept = TRY(db.query_value<std::int64_t>(
      "SELECT 1 FROM session_remote_items r JOIN sessions s ON s.local_id = r.session_local_id "
      "WHERE r.remote_order_id = ?1 AND s.status IN ('closed', 'written_off') LIMIT 1",
      server_id));
  if (kept) return true;
  if (!cloud_check) return false;
  if (TRY(cloud_check_settled_here(db, table_id, *cloud_check))) return true;
  return another_check_open_on(db, table_id, *cloud_check);
}

}  // namespace morvika::pos
