/*
 * Cancels an order for the logged-in cashier, gives its stock back and brings its check's totals
 * up to date. The void asks for approval and tests the order, its day and its check before it
 * changes the order, its lines, stock and totals in one transaction. The reason, the alert and the
 * cloud's row follow that commit, and a sync starts once the void has succeeded. A repeat on an
 * order already void goes through the same early refusals but skips the changes.
 */
#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/orders.hpp"
#include "commands/orders_shared.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "util/ids.hpp"

namespace morvika::app {
namespace {

struct VoidTarget {
  double total = 0;
  std::string reference;
};

// What the void decides on before anything else is read; a missing order reads as nothing here and is
// reported by the next read.
VoidTarget void_target_read(db::Db& db, std::int64_t order_id) {
  VoidTarget t;
  // A failed query gives the defaults as well, so the approval threshold is then judged on a total
  // of 0. COALESCE keeps a NULL reference from reaching the string read.
  auto st = db.query("SELECT total, COALESCE(local_order_ref, '') FROM orders WHERE local_id = ?1", order_id);
  if (!st) return t;
  auto found = st->step();
  if (!found || !*found) return t;
  t.total = st->get<double>(0);
  t.reference = st->get<std::string>(1);
  return t;
}

// The order decides which refusal the cashier sees first: the capability, then the login, then the
// reason.
Status void_guards(db::Db& db, std::string_view reason) {
  TRY(ensure_capability(db, CapabilityKind::void_));
  TRY(pos::ensure_cashier_logged_in(db));
  return pos::validate_void_reason(reason);
}

Result<pos::Session> void_order_locked(db::Db& db, std::int64_t order_id, const std::string& reason,
                                       const pos::PinCheck& approver_pin) {
  TRY(void_guards(db, reason));
  VoidTarget target = void_target_read(db, order_id);
  // A repeat (a retry after a lost answer) asks for the same approval as the first call: a wrong PIN is
  // refused there too.
  std::optional<std::int64_t> approver = TRY(pos::ensure_void_threshold_approval(db, approver_pin, target.total));

  std::int64_t check_id = 0;
  std::optional<std::string> uid;
  bool again = false;
  std::optional<std::string> payment_status;
  {
    auto st =
        TRY(db.query("SELECT session_local_id, uid, status, payment_status FROM orders WHERE local_id = ?1", order_id));
    if (!TRY(st.step())) return fail("siparis bulunamadi: {}", order_id);
    check_id = TRY(pos::columns::i64(st, 0));
    uid = TRY(pos::columns::opt_text(st, 1));
    // Set when an earlier call already voided the order. It skips both blocks of changes below,
    // while the refusals and the outbox row at the end still run.
    again = TRY(pos::columns::text(st, 2)) == "void";
    // Kept optional: on a counter order a missing payment status differs from "unpaid" too, and so
    // refuses the void.
    payment_status = TRY(pos::columns::opt_text(st, 3));
  }
  TRY(pos::ensure_order_day_not_closed(db, order_id));
  // A check id without a sessions row gives no status and passes the test below; counter orders,
  // filed under 0, are held to their payment status instead.
  auto check_status = TRY(db.query_value<std::string>("SELECT status FROM sessions WHERE local_id = ?1", check_id));
  if (check_status && *check_status != "open")
    return fail("Kapatılmış adisyonun siparişi iptal edilemez — gerekiyorsa iade kullanın");
  // A paid counter sale voided here would keep its cash or its account debit for goods never sold; its own
  // cancellation or a refund undoes the payment too.
  if (check_id == 0 && payment_status != "unpaid")
    return fail("Ödenmiş tezgah siparişi düzeltilemez — gerekiyorsa iade kullanın");
  TRY(pos::ensure_order_not_refunded(db, order_id));

  std::optional<std::int64_t> staff = pos::active_staff_id_get(db);
  // Asked here for the repeat, which skips the transaction where it is asked again.
  bool check_exists = TRY(pos::session_exists(db, check_id));
  if (!again) {
    auto tx = TRY(db.begin());
    TRY(db.run("UPDATE orders SET status = 'void', voided_by_staff_id = ?2 WHERE local_id = ?1", order_id, staff));
    TRY(db.run("UPDATE order_items SET status = 'void' WHERE order_local_id = ?1", order_id));
    if (uid && !uid->empty()) {
      // Restoring comes first because the amounts it returns are what the waste step works from.
      // Stock is found by the order's uid, so an order without one skips both.
      const pos::StockAmounts given = TRY(pos::order_stock_restore(db, *uid));
      if (reason == pos::kReasonPreparedWaste) TRY(pos::order_stock_waste(db, *uid, given));
    }
    check_exists = TRY(pos::session_exists(db, check_id));
    // The recompute must follow the two updates and precede the guard, which reads the stored
    // total. On a check of 300 with 250 already paid, voiding an order of 100 leaves 200; 250 is
    // more than that, so the function returns before the commit.
    if (check_exists) TRY(pos::session_recompute_totals(db, check_id));
    if (check_status == "open")
      TRY(ensure_paid_within_total(db, check_id,
                                   "bu kalemi iptal etmek oturum toplamını zaten alınmış ara tahsilatın ({}) altına "
                                   "düşürür — önce fazla tahsilatı iade edin"));
    TRY(tx.commit());
  }

  pos::Session answer;
  // Without a sessions row the answer carries just this id and the defaults.
  answer.local_id = check_id;
  if (check_exists) answer = TRY(pos::session_get(db, check_id));
  if (!again) {
    // When no approver came back, ?3 is NULL and COALESCE keeps the one already stored on the
    // order.
    TRY(
        db.run("UPDATE orders SET void_reason = ?2, approved_by_staff_id = COALESCE(?3, approved_by_staff_id) WHERE "
               "local_id = ?1",
               order_id, reason, approver));
    // The alert names the order by its reference; without one, a check at table 5 gives "Masa 5".
    std::string label = target.reference.empty() ? fmt::format("Masa {}", answer.table_no) : target.reference;
    pos::void_alert_check(db, reason == pos::kReasonPreparedWaste ? "waste" : "void", label, staff, target.total);
  }

  // One key per order's void, the one the backfill of missing rows derives too: a repeat queues nothing new.
  std::string key = derive_idempotency_key("order.status.void", order_id, "");
  // The same four fields that set_order_status sends, with "void" as the state.
  Json payload = {{"idempotency_key", key}, {"order_local_id", order_id}, {"queue_status", "void"}, {"status", "void"}};
  // The void is committed by now, so a failure here is written to stderr and the answer still
  // reports success.
  Status queued = pos::outbox_enqueue(db, "order", order_id, "order.status", to_text(payload), key);
  if (!queued)
    write_stderr_line(
        fmt::format("void sonrası outbox 'order.status' yazılamadı (yutuldu): {}", queued.error().chain()));
  return answer;
}

Result<pos::Session> void_order(AppContext& ctx, std::int64_t order_id, std::string reason,
                                std::optional<std::string> approver_pin) {
  // The guards are passed on their own and run again inside the void, which therefore does not
  // depend on the earlier result.
  pos::Session answer = TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(approver_pin), [&](db::Db& db) { return void_guards(db, reason); },
      [&](db::Db& db, const pos::PinCheck& pin) { return void_order_locked(db, order_id, reason, pin); }));
  spawn_background_sync(ctx);
  return answer;
}

}  // namespace

void register_order_void_commands(CommandTable& table) {
  table.bind("pos_void_order", void_order);
}

}  // namespace morvika::app
