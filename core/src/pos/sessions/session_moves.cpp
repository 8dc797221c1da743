#include "pos/sessions/session_moves.hpp"

#include "pos/payments/session_close.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/sessions/table_online.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/outbox.hpp"
#include "util/ids.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kMerge = "session.merge";

// What the table carries for its current guests moves with them: the QR money and the open remote orders.
// The money leaves the old table as a close takes it: a cloud that has not heard of the move yet gives it
// to nobody there. A merge marks the orders it moves with the merged check (`merged_from`), for an unmerge
// to give back; a transfer keeps the marks the orders have.
Status move_table_money(db::Db& db, std::int64_t from_table, std::int64_t to_table, double online_paid,
                        std::optional<std::int64_t> check_cloud_id, std::optional<std::int64_t> merged_from) {
  // After a transfer the table's money is the moved check's, for the cloud check the old table's money was
  // answered for, else the check's own cloud id, so that a pull not yet told of the move cannot take it away.
  // A merge adds it beside the target's own money, kept as the merged check's (`merged_online_paid`).
  if (merged_from) {
    TRY(db.run("UPDATE tables SET online_paid = online_paid + ?2 WHERE id = ?1", to_table, online_paid));
  } else {
    TRY(db.run(
        "UPDATE tables SET online_paid = online_paid + ?2, online_session_id = COALESCE((SELECT online_session_id "
        "FROM tables WHERE id = ?3), ?4) WHERE id = ?1",
        to_table, online_paid, from_table, check_cloud_id));
  }
  TRY(table_online_credit_end(db, from_table, check_cloud_id));
  return db.run(
      "UPDATE remote_orders SET table_id = ?2, merged_from_session_id = COALESCE(?3, merged_from_session_id) "
      "WHERE table_id = ?1 AND session_status = 'open'",
      from_table, to_table, merged_from);
}

// An unmerge gives the merged check back what the merge carried from its table: the QR orders placed for it
// and the online money paid for it leave the table it had joined, whose guests did not order or pay them.
Status return_table_money(db::Db& db, const Session& merged, std::int64_t joined_table) {
  TRY(db.run("UPDATE remote_orders SET table_id = ?2, merged_from_session_id = NULL WHERE merged_from_session_id = ?1",
             merged.local_id, merged.table_id));
  auto carried =
      TRY(db.query_value<double>("SELECT merged_online_paid FROM sessions WHERE local_id = ?1", merged.local_id))
          .value_or(0.0);
  if (carried <= 0) return {};
  TRY(db.run("UPDATE tables SET online_paid = MAX(ROUND(online_paid - ?2, 2), 0) WHERE id = ?1", joined_table,
             carried));
  TRY(table_online_credit_back(db, merged.table_id, carried));
  return db.run("UPDATE sessions SET merged_online_paid = 0 WHERE local_id = ?1", merged.local_id);
}

Status transfer_rows(db::Db& db, const Session& check, std::int64_t target_table) {
  auto target = TRY(db.query("SELECT table_no, label FROM tables WHERE id = ?1", target_table));
  if (!TRY(target.step())) return fail("hedef masa bulunamadı");
  const std::string table_no = TRY(columns::text(target, 0));
  const std::optional<std::string> label = TRY(columns::opt_text(target, 1));
  if (TRY(open_check_on_table(db, target_table)))
    return fail("hedef masa dolu — birleştirmek için 'Birleştir'i kullanın");
  if (check.payment_lock) {
    std::optional<std::string_view> since;
    if (check.payment_lock_since) since = *check.payment_lock_since;
    TRY(ensure_table_not_payment_locked(db, check.table_id, since));
  }

  auto tx = TRY(db.begin());
  TRY(
      db.run("UPDATE sessions SET table_id = ?2, table_no = ?3, table_label = ?4, transfer_rev = transfer_rev + 1 "
             "WHERE local_id = ?1",
             check.local_id, target_table, table_no, label));
  TRY(db.run("UPDATE orders SET table_id = ?2 WHERE session_local_id = ?1", check.local_id, target_table));
  TRY(move_table_money(db, check.table_id, target_table, check.online_paid, check.server_id, std::nullopt));
  TRY(table_set_status(db, check.table_id, "available"));
  TRY(table_set_status(db, target_table, "occupied"));
  return tx.commit();
}

}  // namespace

Result<Session> session_transfer(db::Db& db, std::int64_t session_id, std::int64_t target_table_id) {
  Session check = TRY(session_get(db, session_id));
  if (check.status != "open") return fail("yalnız açık adisyon taşınabilir");
  // A transfer to the table the check is on is a repeat: nothing moves.
  if (target_table_id == check.table_id) return check;
  TRY(transfer_rows(db, check, target_table_id));
  return session_get(db, session_id);
}

Status session_transfer_enqueue(db::Db& db, const Session& check) {
  // A check never moved has nothing to tell.
  if (check.transfer_rev == 0) return {};
  // One key per move, the one the backfill of missing rows derives too: a repeat queues nothing new.
  const std::string key =
      derive_idempotency_key("session.transfer", check.local_id, std::to_string(check.transfer_rev));
  const Json payload = {{"idempotency_key", key},
                        {"local_session_id", check.local_id},
                        {"rev", check.transfer_rev},
                        {"table_id", check.table_id}};
  return outbox_enqueue(db, "session", check.local_id, "session.transfer", to_text(payload), key);
}

Result<Session> session_merge(db::Db& db, std::int64_t source_id, std::int64_t target_id) {
  if (source_id == target_id) return fail("bir adisyon kendisiyle birleştirilemez");
  const Session source = TRY(session_get(db, source_id));
  const Session target = TRY(session_get(db, target_id));
  if (source.status != "open" || target.status != "open") return fail("yalnız açık adisyonlar birleştirilebilir");
  auto chained = TRY(db.query_value<std::int64_t>(
      "SELECT EXISTS(SELECT 1 FROM orders WHERE session_local_id = ?1 AND merged_from_session_id IS NOT NULL UNION "
      "ALL SELECT 1 FROM session_payments WHERE session_local_id = ?1 AND merged_from_session_id IS NOT NULL)",
      source_id));
  if (chained.value_or(0) != 0) {
    return fail(
        "bu adisyon zaten önceki bir birleştirmenin sonucu — zincirli birleştirme desteklenmiyor (kaynağın kökeni "
        "kaybolur). Önce bu adisyonu geri alın (unmerge), sonra yeniden birleştirin");
  }
  if (source.payment_lock || target.payment_lock) {
    return fail("müşteri QR ile ödeme yapıyor — birleştirme şu an yapılamaz (ödeme tamamlansın)");
  }

  auto tx = TRY(db.begin());
  TRY(
      db.run("UPDATE orders SET session_local_id = ?2, table_id = ?3, merged_from_session_id = ?1 WHERE "
             "session_local_id = ?1",
             source_id, target_id, target.table_id));
  TRY(
      db.run("UPDATE session_payments SET session_local_id = ?2, merged_from_session_id = ?1 WHERE session_local_id = "
             "?1",
             source_id, target_id));
  TRY(db.run("UPDATE sessions SET guest_count = guest_count + ?2 WHERE local_id = ?1", target_id, source.guest_count));
  // The source's tip goes with its orders; the source keeps its own figure, which nothing counts while it is
  // merged, for an unmerge to take back.
  TRY(
      db.run("UPDATE sessions SET tip = ROUND(tip + (SELECT tip FROM sessions WHERE local_id = ?2), 2) WHERE "
             "local_id = ?1",
             target_id, source_id));
  TRY(move_table_money(db, source.table_id, target.table_id, source.online_paid, source.server_id, source_id));
  TRY(db.run("UPDATE sessions SET status = 'merged', closed_at = ?2, merged_online_paid = ?3 WHERE local_id = ?1",
             source_id, now_store(), source.online_paid));
  TRY(table_set_status(db, source.table_id, "available"));
  // The QR orders the merge brought are the target's to pay now: its total holds them.
  TRY(session_refresh_remote_total(db, target_id));
  TRY(tx.commit());
  return session_get(db, target_id);
}

Status session_merge_enqueue(db::Db& db, std::int64_t source_id, std::int64_t target_id) {
  const std::string key = new_uuid_string();
  const Json payload = {
      {"idempotency_key", key}, {"local_session_id", source_id}, {"target_local_session_id", target_id}};
  return outbox_enqueue(db, "session", source_id, kMerge, to_text(payload), key);
}

Result<Session> session_unmerge(db::Db& db, std::int64_t merged_id) {
  if (TRY(outbox_count_unsent(db, "session", merged_id, kMerge)) == 0) {
    return fail("Birleştirme buluta işlendi (ya da kaydı yok) — cihazdan geri alınamaz.");
  }
  const Session merged = TRY(session_get(db, merged_id));
  if (merged.status != "merged") return fail("yalnız birleştirilmiş (merged) adisyon geri alınabilir");
  if (TRY(open_check_on_table(db, merged.table_id))) {
    return fail("kaynak masada açık adisyon var — birleştirme geri alınamaz");
  }
  auto target_id = TRY(db.query_value<std::int64_t>(
      "SELECT session_local_id FROM orders WHERE merged_from_session_id = ?1 LIMIT 1", merged_id));
  if (!target_id) {
    return fail("bu birleştirmeye ait taşınmış sipariş yok — geri alınamaz (eski/damgasız birleştirme)");
  }
  auto target_status = TRY(db.query_value<std::string>("SELECT status FROM sessions WHERE local_id = ?1", *target_id));
  if (target_status != "open") {
    return fail("hedef adisyon artık açık değil (kapandı/başka bir işleme girdi) — birleştirme geri alınamaz");
  }

  {
    auto tx = TRY(db.begin());
    TRY(
        db.run("UPDATE orders SET session_local_id = ?1, table_id = ?2, merged_from_session_id = NULL WHERE "
               "merged_from_session_id = ?1",
               merged_id, merged.table_id));
    TRY(
        db.run("UPDATE session_payments SET session_local_id = ?1, merged_from_session_id = NULL WHERE "
               "merged_from_session_id = ?1",
               merged_id));
    TRY(
        db.run("UPDATE sessions SET guest_count = CASE WHEN guest_count - ?2 < 0 THEN 0 ELSE guest_count - ?2 END "
               "WHERE local_id = ?1",
               *target_id, merged.guest_count));
    TRY(
        db.run("UPDATE sessions SET tip = MAX(0, ROUND(tip - (SELECT tip FROM sessions WHERE local_id = ?2), 2)) "
               "WHERE local_id = ?1",
               *target_id, merged_id));
    TRY(db.run("UPDATE sessions SET status = 'open', closed_at = NULL WHERE local_id = ?1", merged_id));
    TRY(table_set_status(db, merged.table_id, "occupied"));
    const std::int64_t joined_table = TRY(session_row_get(db, *target_id)).table_id;
    TRY(return_table_money(db, merged, joined_table));
    TRY(session_refresh_remote_total(db, merged_id));
    TRY(session_refresh_remote_total(db, *target_id));
    // Payments taken on the joined check after the merge paid for the orders the unmerge takes away: the
    // check left with more paid at the till than it now costs would book money of no sale.
    TRY(session_recompute_totals(db, *target_id));
    const double left = TRY(session_row_get(db, *target_id)).total;
    const double paid = TRY(session_paid_total(db, *target_id));
    if (paid > left + kHalfKurus) {
      return fail(
          "hedef adisyonda alınan ödemeler ({:.2f}) ayrılınca kalan tutarı ({:.2f}) aşıyor — birleştirme geri "
          "alınamaz",
          paid, left);
    }
    TRY(tx.commit());
  }
  Session reopened = TRY(session_get(db, merged_id));
  TRY(outbox_delete_unsent(db, "session", merged_id, kMerge));
  return reopened;
}

}  // namespace morvika::pos
