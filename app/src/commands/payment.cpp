#include "commands/payment.hpp"

#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/printing.hpp"
#include "pos/payments/session_close.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/outbox.hpp"
#include "pos/sync/unflushed_commits.hpp"
#include "printer/bill_payloads.hpp"
#include "printer/outbox_payloads.hpp"
#include "util/ids.hpp"
#include "util/json.hpp"

namespace morvika::app {

Result<std::string> close_payload_add_settled_day(db::Db& db, std::int64_t check_id, std::string_view payload) {
  Json value = TRY(parse_json(payload).context("kapanis yuku okunamadi"));
  auto st = TRY(db.query("SELECT settled_day, closed_at FROM sessions WHERE local_id = ?1", check_id));
  if (!TRY(st.step())) return fail("adisyon bulunamadi: {}", check_id);
  auto settled_day = TRY(pos::columns::opt_text(st, 0));
  auto closed_at = TRY(pos::columns::opt_text(st, 1));
  if (value.is_object()) {
    value["settled_day"] = settled_day ? Json(*settled_day) : Json(nullptr);
    value["closed_at"] = closed_at ? Json(*closed_at) : Json(nullptr);
  }
  return to_text(value);
}

Status session_close_enqueue(db::Db& db, const pos::Session& closed) {
  const std::string key = new_uuid_string();
  const std::string payload = TRY(printer::build_session_close_payload(db, closed, key));
  const std::string stamped = TRY(close_payload_add_settled_day(db, closed.local_id, payload));
  // The close it follows was committed to disk; this row need not wait for the disk again. The next commit
  // that does takes it along, and a row that a power cut takes before that is queued again by the sync
  // cycle's backfill of closes without a row.
  pos::UnflushedCommits unflushed(db, pos::commit_flush_level(db));
  return pos::outbox_enqueue(db, "session", closed.local_id, "session.close", stamped, key);
}

Result<bool> session_close_row_queued(db::Db& db, const pos::Session& closed) {
  // Stored times share one form, so text order is time order.
  auto rows = TRY(db.query_value<std::int64_t>(
      "SELECT COUNT(*) FROM sync_queue WHERE entity_type = 'session' AND entity_local_id = ?1 AND "
      "operation = 'session.close' AND created_at >= ?2",
      closed.local_id, closed.closed_at.value_or("")));
  return rows.value_or(0) > 0;
}

Status ensure_no_qr_payment_unless_forced(const pos::Session& check, bool force) {
  if (!check.payment_lock || force) return {};
  return fail(
      "Müşteri şu anda QR'dan ödeme yapıyor — birkaç saniye bekleyip yenileyin (yine de kapatmak için onaylayın)");
}

Error close_refusal(Error refusal) {
  if (refusal.message() != pos::kQrPayingRefusal) return refusal;
  return Error(fmt::format(
      "QR ödeme kilidi kapanışı engelledi: {}. Müşterinin ödemesi tamamlanınca kilit senkronla düşer; ödeme "
      "tamamlanmazsa kilit yaklaşık 10 dakika sonra kendiliğinden bayat sayılır ve kapanış açılır — o zaman "
      "tekrar deneyin.",
      refusal.message()));
}

printer::Payload check_bill_payload(const AppContext& ctx, const pos::Session& check) {
  auto vat_lines = printer::bill_vat_breakdown(app_db(ctx), check.local_id);
  return printer::build_bill_payload(app_db(ctx), check, std::move(vat_lines));
}

Status print_check_bill(const AppContext& ctx, const pos::Session& closed) {
  const config::Config config = agent_config_or_default(ctx);
  return print_payload(ctx, config, check_bill_payload(ctx, closed));
}

}  // namespace morvika::app
