#include "pos/sessions/session_reopen.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/fiscal/fiscal_events.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/payments/payment_rows.hpp"
#include "pos/payments/session_close.hpp"
#include "pos/payments/payment_status.hpp"
#include "pos/pos_error.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/sessions/table_online.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/outbox.hpp"
#include "pos/tips/tip_store.hpp"
#include "util/ids.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/record.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

// The magnitude of a signed offset, the most negative one included.
std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
}

// Everything the reopen undoes, recorded in the fiscal log before it is undone.
Json void_sale_payload(const Session& check, const std::optional<std::string>& old_method, Json reversed_payments,
                       bool ar_debit_reversed, std::string_view reason) {
  return Json{{"ar_debit_reversed", ar_debit_reversed},
              {"cash_rounding_diff", write_sorted(check.cash_rounding_diff)},
              {"kind", "void_sale"},
              {"old_payment_method", old_method ? Json(*old_method) : Json(nullptr)},
              {"prev_status", check.status},
              {"reason", reason},
              {"reversed_payments", std::move(reversed_payments)},
              {"source", "table"},
              {"table_no", check.table_no},
              {"total", write_sorted(check.total)}};
}

Status reopen_rows(db::Db& db, const Session& check, std::string_view reason, std::optional<std::int64_t> approver) {
  auto method = TRY(session_payment_method_get(db, check.local_id));
  if (method && method->empty()) method.reset();
  const bool tip_paid_out = TRY(session_tip_paid_out(db, check.local_id));
  const std::string day = business_date_current(db);

  auto tx = TRY(db.begin());
  Json reversed = TRY(session_payment_snapshot(db, check.local_id));
  // A written-off check's write-off row filed what it had collected; the void takes back that, read as the
  // write-off read it, before the close's payments are handed back.
  std::optional<double> collected;
  if (check.status == "written_off") {
    const double paid = TRY(session_paid_total(db, check.local_id));
    collected = round2(std::max(paid, 0.0));
  }
  const bool credited = TRY(session_ar_debits_reverse(
      db, check.local_id, fmt::format("Masa {} adisyon geri açıldı — {}", check.table_no, reason)));
  // Only the close is undone, in the drawer of the shift that undoes it: the money it took stays where it
  // was taken and what is handed back is booked now. Payments taken before the close stay paid; QR money is
  // booked again by the next close, so the table gets back the credit the close ended.
  auto online = TRY(db.query_value<double>(
      "SELECT COALESCE(SUM(amount), 0) FROM session_payments WHERE session_local_id = ?1 AND method = 'online' AND "
      "close_entry = ?2",
      check.local_id, kCloseEntryClose));
  TRY(table_online_credit_back(db, check.table_id, online.value_or(0.0)));
  TRY(session_close_payments_reverse(db, check.local_id, day));
  // The void undoes the sale as it was filed, so each business's part is read while the check still holds
  // the close's cash rounding.
  Json payload = void_sale_payload(check, method, std::move(reversed), credited, reason);
  if (collected) payload["collected"] = write_sorted(*collected);
  TRY(fiscal_check_events_record(db, "void_sale", check, payload));
  // The rounding is the close's, so it goes with it; a tip the staff were paid out of the day's pool stays.
  TRY(
      db.run("UPDATE sessions SET status = 'open', closed_at = NULL, payment_method = NULL, settled_day = NULL, "
             "closed_by_staff_id = NULL, write_off_reason = NULL, written_off_approved_by = NULL, cash_rounding_diff "
             "= 0, tip_paid_out = MAX(tip_paid_out, ?2), reopen_rev = reopen_rev + 1 WHERE local_id = ?1",
             check.local_id, tip_paid_out ? 1 : 0));
  TRY(table_set_status(db, check.table_id, "occupied"));
  TRY(session_recompute_totals(db, check.local_id));
  TRY(audit_log_insert(db, "reopen_session", fmt::format("Masa {}", check.table_no), check.local_id, check.status,
                       "open", reason, approver));
  return tx.commit();
}

}  // namespace

Status ensure_clock_skew_trusted(db::Db& db) {
  auto stored = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = 'clock_skew_seconds'"));
  if (!stored) return {};
  const std::optional<std::int64_t> skew = parse_i64_strict(*stored);
  if (!skew) return {};
  const std::uint64_t seconds = magnitude(*skew);
  if (seconds <= kReopenClockSkewLimitSeconds) return {};
  return fail(pos_error(
      pos_err::kClockSkewTooLarge,
      fmt::format("cihaz saati sunucudan {} saatten fazla sapmış — bu durumda kapanış/tahsilat zaman damgaları "
                  "güvenilmez olabileceğinden geri açma REDDEDİLDİ. Cihaz saatini/saat dilimini düzeltip tekrar "
                  "deneyin.",
                  seconds / 3600)));
}

Result<Session> session_reopen(db::Db& db, std::int64_t session_id, std::string_view reason,
                               const PinCheck& approver_pin) {
  const Session check = TRY(session_get(db, session_id));
  if (check.status == "open") {
    // Already open (a retry after a lost answer): nothing changes, but the same approval is asked as for the
    // first call, so a wrong PIN is refused here too.
    TRY(ensure_manager_approval(db, approver_pin));
    return check;
  }
  if (check.status != "closed" && check.status != "written_off") {
    return fail("yalnız kapanmış veya kayba yazılmış adisyon geri açılabilir");
  }
  // A reopen hands back what the close took, and a refund already gave part of it back: both would stand.
  TRY(ensure_check_not_refunded(db, session_id,
                                "İade uygulanmış siparişi olan adisyon geri açılamaz (iade, kapanışta alınan "
                                "paradan ödendi)"));
  TRY(ensure_closed_in_open_day(db, check.closed_at,
                                {"gun kapali — geri acilamaz", "adisyonun kapanış zamanı bulunamadı — geri açılamaz",
                                 "bu adisyon önceki bir Z'de kapandı — önce o Z'yi geri açın"}));
  const std::string why(trim_ws(reason));
  if (why.empty()) return fail("geri açma gerekçesi zorunlu");
  TRY(ensure_clock_skew_trusted(db));
  auto other = TRY(db.query_value<std::int64_t>(
      "SELECT local_id FROM sessions WHERE table_id = ?1 AND status = 'open' AND local_id != ?2 LIMIT 1",
      check.table_id, session_id));
  if (other) return fail("masada başka açık adisyon var — önce onu kapatın");
  const std::optional<std::int64_t> approver = TRY(ensure_manager_approval(db, approver_pin));

  TRY(reopen_rows(db, check, why, approver));
  return session_get(db, session_id);
}

Status session_reopen_enqueue(db::Db& db, const Session& check) {
  // A check never reopened has nothing to tell.
  if (check.reopen_rev == 0) return {};
  // One key per reopening, the one the backfill of missing rows derives too: a repeat queues nothing new.
  const std::string key = derive_idempotency_key("session.reopen", check.local_id, std::to_string(check.reopen_rev));
  const Json payload = {{"idempotency_key", key}, {"local_session_id", check.local_id}, {"rev", check.reopen_rev}};
  return outbox_enqueue(db, "session", check.local_id, "session.reopen", to_text(payload), key);
}

}  // namespace morvika::pos
