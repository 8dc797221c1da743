/*
 * Writes an open check off as a loss: session_write_off reads the check, refuses the request or
 * passes it to write_off_rows, and answers the check as stored afterwards. write_off_rows ends the
 * check, frees its table, moves the online money onto the check and records the fiscal event in
 * one transaction. session_write_off_enqueue is a separate call and needs the check as answered
 * after the write-off, because its total and closing time go into the cloud message and its key.
 */
#include "pos/sessions/write_off.hpp"

#include <algorithm>

#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/fiscal/fiscal_events.hpp"
#include "pos/payments/close_steps.hpp"
#include "pos/payments/session_close.hpp"
#include "pos/sessions/remote_orders.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/sessions/table_online.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "util/ids.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/record.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

Json optional_id(std::optional<std::int64_t> id) {
  return id ? Json(*id) : Json(nullptr);
}

// `before` must be the check as read ahead of every write here: the table's remote orders and
// online money are gone by the time the amounts are worked out.
Status write_off_rows(db::Db& db, const Session& before, std::string_view reason,
                      std::optional<std::int64_t> approver) {
  const std::int64_t id = before.local_id;
  const std::optional<std::int64_t> cashier = active_staff_id_get(db);
  const std::string settled_day = business_date_current(db);
  // Taken once, so the row and the fiscal event carry the same closing time.
  const std::string closed_at = now_store();

  auto tx = TRY(db.begin());
  TRY(session_recompute_totals(db, id));
  TRY(
      db.run("UPDATE sessions SET status = 'written_off', closed_at = ?2, settled_day = ?3, write_off_reason = ?4, "
             "written_off_approved_by = ?5, closed_by_staff_id = ?6 WHERE local_id = ?1",
             id, closed_at, settled_day, reason, approver, cashier));
  TRY(table_set_status(db, before.table_id, "available"));
  // The lines are kept before the table's remote orders are deleted; remote_order_settled_here
  // looks for them under the written-off check, so that a later pull leaves the same order out.
  TRY(session_remote_items_keep(db, before));
  TRY(remote_orders_delete_for_table(db, before.table_id));
  TRY(table_online_credit_end(db, before.table_id, before.server_id));
  // Read again for the recomputed total. The table's online money is zero since
  // table_online_credit_end, so the amounts below take it from `before`.
  const Session check = TRY(session_row_get(db, id));
  // What the guests already paid by QR counts as collected, never more than the till left of the check.
  const CloseAmounts taken = TRY(close_amounts(db, id, check.total, before.online_paid));
  // Inserted ahead of the sum below so that it counts as collected: a total of 500 with 150 paid
  // at the till and 100 online gives 250 collected and a loss of 250.
  if (taken.online > 0) TRY(insert_online_payment(db, id, taken.online, settled_day));
  auto paid = session_paid_total(db, id);
  const double collected = round2(std::max(paid ? *paid : 0.0, 0.0));
  const Json payload = {{"approved_by", optional_id(approver)},
                        {"closed_at", closed_at},
                        {"collected", write_sorted(collected)},
                        {"kind", "write_off"},
                        {"loss", write_sorted(round2(std::max(check.total - collected, 0.0)))},
                        {"reason", reason},
                        {"source", "table"},
                        {"staff_id", optional_id(cashier)},
                        {"table_no", check.table_no},
                        {"total", write_sorted(check.total)}};
  TRY(fiscal_check_events_record(db, "write_off", check, payload));
  return tx.commit();
}

}  // namespace

Result<WriteOff> session_write_off(db::Db& db, std::int64_t session_id, std::string_view reason,
                                   const PinCheck& approver_pin) {
  Session check = TRY(session_get(db, session_id));
  if (check.status == "written_off") {
    // A repeat (a retry after a lost answer) changes nothing, but asks for the same approval as the first
    // call: a wrong PIN is refused here too.
    TRY(ensure_manager_approval(db, approver_pin));
    // A repeat answers the reason stored by the first write-off, not the one passed now.
    auto stored = TRY(db.query_value<std::string>(
        "SELECT COALESCE(write_off_reason, '') FROM sessions WHERE local_id = ?1", session_id));
    return WriteOff{std::move(check), stored.value_or("")};
  }
  if (check.status == "closed") return fail("kapanmış adisyon kayba yazılamaz (tahsilat zaten yapıldı)");
  if (check.status == "merged") return fail("birleştirilmiş adisyon kayba yazılamaz");
  TRY(ensure_day_open(db));
  TRY(ensure_cashier_logged_in(db));
  // A reason of blanks only trims to nothing and is refused; the trimmed text is what gets stored.
  const std::string why(trim_ws(reason));
  if (why.empty()) return fail("kayba yazma gerekçesi zorunlu");
  const std::optional<std::int64_t> approver = TRY(ensure_manager_approval(db, approver_pin));

  TRY(write_off_rows(db, check, why, approver));
  return WriteOff{TRY(session_get(db, session_id)), std::string(reason)};
}

Status session_write_off_enqueue(db::Db& db, const Session& check, std::string_view reason) {
  auto sum = db.query_value<double>("SELECT COALESCE(SUM(amount), 0) FROM session_payments WHERE session_local_id = ?1",
                                    check.local_id);
  const double collected = sum && *sum ? **sum : 0.0;
  // The join finds no row when no approver was stored or the staff row is gone; the name is then
  // sent as null.
  auto name = db.query_value<std::string>(
      "SELECT st.name FROM sessions s JOIN staff st ON st.id = s.written_off_approved_by WHERE s.local_id = ?1",
      check.local_id);
  // One key per write-off, the one the backfill of missing rows derives too: a repeat of the command queues
  // nothing new and the cloud hears of the loss once.
  const std::string key = derive_idempotency_key("session.write_off", check.local_id, check.closed_at.value_or(""));
  const Json payload = {{"approved_by_name", name && *name ? Json(**name) : Json(nullptr)},
                        {"collected", write_sorted(collected)},
                        {"idempotency_key", key},
                        {"local_session_id", check.local_id},
                        {"loss", write_sorted(round2(std::max(check.total - collected, 0.0)))},
                        {"reason", reason},
                        {"total", write_sorted(check.total)}};
  return outbox_enqueue(db, "session", check.local_id, "session.write_off", to_text(payload), key);
}

}  // namespace morvika::pos
