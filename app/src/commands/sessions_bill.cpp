#include <cmath>

#include "commands/common.hpp"
#include "commands/payment.hpp"
#include "commands/printing.hpp"
#include "commands/sessions.hpp"
#include "pos/sessions/session_store.hpp"
#include "printer/bill_payloads.hpp"
#include "printer/render.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

Result<pos::Session> load_check(AppContext& ctx, std::int64_t session_id) {
  auto db = app_db(ctx).lock();
  return pos::session_get(*db, session_id);
}

// The bill as it would read with `service_charge` in place of the stored one. Only the loaded copy changes;
// the VAT lines keep the stored charge, as they are read afresh.
Result<printer::Payload> bill_preview(const AppContext& ctx, pos::Session check, std::optional<double> service_charge) {
  if (service_charge) {
    if (!std::isfinite(*service_charge) || *service_charge < 0) return fail("servis ücreti negatif/geçersiz olamaz");
    check.service_charge = TRY(checked_lira(*service_charge));
    check.total = round2(check.subtotal + check.service_charge + check.remote_total);
  }
  return check_bill_payload(ctx, check);
}

Result<printer::Payload> ticket_preview(const AppContext& ctx, const pos::Session& check,
                                        std::optional<std::int64_t> order_id) {
  if (!order_id) return fail("order_ticket onizleme icin order_id zorunlu");
  for (const auto& order : check.orders) {
    if (order.local_id == *order_id) return printer::build_table_ticket_payload(app_db(ctx), check, order);
  }
  return fail("Siparis bulunamadi: {}", *order_id);
}

Result<OJson> preview_receipt(AppContext& ctx, std::string kind, std::int64_t session_id,
                              std::optional<std::int64_t> order_id, std::optional<double> service_charge) {
  const config::Config config = agent_config_or_default(ctx);
  pos::Session check = TRY(load_check(ctx, session_id));
  printer::Payload document;
  if (kind == printer::kind::kOrderTicket) {
    document = TRY(ticket_preview(ctx, check, order_id));
  } else if (kind == printer::kind::kBill) {
    document = TRY(bill_preview(ctx, std::move(check), service_charge));
  } else {
    return fail("bilinmeyen fis tipi: {}", quote_for_log(kind));
  }
  OJson answer = OJson::object();
  answer["kind"] = kind;
  answer["text"] = printer::render_text(document, config.width);
  return answer;
}

// The pro-forma handed to the table before it pays. The check is stamped only once the paper is out, and
// only while it is still open: a close between the print and the stamp is reported, not hidden.
Result<pos::Session> print_bill_preview(AppContext& ctx, std::int64_t session_id) {
  const config::Config config = agent_config_or_default(ctx);
  pos::Session check = TRY(load_check(ctx, session_id));
  if (check.status != "open") return fail("Hesap fisi yalniz ACIK adisyonda basilir.");
  printer::Payload bill = check_bill_payload(ctx, check);
  bill.kind = std::string(printer::kind::kBillPreview);
  TRY(print_payload(ctx, config, bill));

  auto db = app_db(ctx).lock();
  TRY(db->run("UPDATE sessions SET bill_printed_at = ?2 WHERE local_id = ?1 AND status = 'open'", session_id,
              now_store()));
  if (db->changes() == 0) {
    return fail("hesap fisi basildi ancak adisyon artik ACIK degil (eszamanli kapanis): {}", session_id);
  }
  return pos::session_get(*db, session_id);
}

}  // namespace

void register_session_bill_commands(CommandTable& table) {
  table.bind("pos_preview_receipt", preview_receipt);
  table.bind("pos_print_bill_preview", print_bill_preview);
}

}  // namespace morvika::app
