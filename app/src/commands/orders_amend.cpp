/*
 * Moves sent lines to another check and lowers or voids a single line, keeping stock, totals, the
 * cloud queue and the kitchen in step. Each command works in two phases. Under the database lock
 * it runs the guards, commits the change in one transaction, reads the orders back and queues the
 * news for the cloud. With the lock released it prints the change tickets and starts a sync. A
 * session id of 0 marks a counter order throughout, which takes a different route to the cloud and
 * has no source check to recompute.
 */
#include <fmt/format.h>

#include <cmath>

#include "commands/common.hpp"
#include "commands/orders.hpp"
#include "commands/orders_shared.hpp"
#include "commands/printing.hpp"
#include "pos/orders/line_stock.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/orders/order_items.hpp"
#include "pos/orders/order_numbering.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/sync/sync_running.hpp"
#include "printer/print_path.hpp"
#include "util/ids.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

// Takes the place of the source check's label on the move ticket when the lines come from a
// counter order.
constexpr std::string_view kCounterLabel = "Tezgah";

// Gives back what `qty` units of the line took when they were sold; with `waste` they were prepared and go
// out again as waste.
Status line_stock_give_back(db::Db& db, const std::optional<std::string>& uid, std::int64_t item_id, std::int64_t qty,
                            bool waste) {
  // Stock is returned under the order's uid. Without one there is nothing to return it by, and the
  // step succeeds without touching stock.
  if (!uid || uid->empty()) return {};
  const pos::StockAmounts given = TRY(pos::order_line_stock_return(db, *uid, item_id, qty, "void"));
  if (waste) TRY(pos::order_stock_waste(db, *uid, given));
  return {};
}

// A counter order keeps no creation row that could be rewritten: its change reaches the cloud as a new
// revision. Only logged when it cannot be queued, like the refresh of a table order.
void queue_counter_revision(db::Db& db, std::int64_t order_id, std::string_view command) {
  Status queued = order_update_enqueue(db, order_id);
  if (!queued)
    write_stderr_line(fmt::format("{} sonrası tezgah siparişi 'order.update' kuyruğa alınamadı (yutuldu): {}", command,
                                  queued.error().chain()));
}

// Called after the change has committed, so a failure is logged and the change stands. `failure`
// is a run-time format string: it needs exactly one {} for the error text, and the compiler does
// not check it.
void refresh_table_order(db::Db& db, const pos::Session& check, const pos::Order& order, bool sync_running,
                         std::string_view failure) {
  Status refreshed = order_create_outbox_refresh(db, check, order, sync_running);
  if (!refreshed) write_stderr_line(fmt::format(fmt::runtime(failure), refreshed.error().chain()));
}

// What the transaction must know about the order the lines leave; uid is the key under which their
// stock is given back.
struct MoveSource {
  std::int64_t order_id = 0;
  std::int64_t check_id = 0;  // 0: a counter order
  std::optional<std::string> uid;
};

// The new order on the target check with the chosen lines, their stock and both sides' totals, in one
// transaction. The order number is taken before it and stays used should the move fail.
Result<std::int64_t> move_lines(db::Db& db, const MoveSource& source, const std::vector<std::int64_t>& item_ids,
                                const pos::Session& target) {
  std::int64_t tenant = TRY(pos::session_tenant_id_get(db, target.local_id));
  std::int64_t number = TRY(pos::next_order_no(db, tenant));
  std::string reference = pos::order_local_ref_format(TRY(pos::device_prefix_get(db)), number);
  std::string now = now_store();
  std::string uid = new_uuid_string();
  std::optional<std::int64_t> staff = pos::active_staff_id_get(db);

  auto tx = TRY(db.begin());
  // Both totals start at 0 because the order has no lines yet; they are recomputed once the lines
  // have been attached. The last column links the new order to its source.
  TRY(db.run(
      "INSERT INTO orders(tenant_id, session_local_id, table_id, local_order_no, local_order_ref, status, source, "
      "subtotal, total, currency, customer_note, created_at, uid, staff_id, moved_from_order_id) "
      "VALUES(?1, ?2, ?3, ?4, ?5, 'sent', 'pos', 0, 0, 'TRY', NULL, ?6, ?7, ?8, ?9)",
      tenant, target.local_id, target.table_id, number, reference, now, uid, staff, source.order_id));
  // Read straight after the insert, since any later insert on this connection would replace the
  // value.
  std::int64_t moved = db.last_insert_rowid();
  // The lines take what they were sold with along: the source gives it back, the new order books it.
  for (std::int64_t item : item_ids) {
    auto qty = TRY(db.query_value<std::int64_t>("SELECT qty FROM order_items WHERE local_id = ?1", item));
    // The full quantity goes back under the source's uid, and not as waste, because the goods are
    // still being served.
    TRY(line_stock_give_back(db, source.uid, item, qty.value_or(0), false));
    TRY(db.run("UPDATE order_items SET order_local_id = ?2, amended_at = ?3 WHERE local_id = ?1", item, moved, now));
  }
  // Runs after the loop so that the new order already owns the chosen lines when their stock is
  // booked under its own uid.
  TRY(pos::order_lines_sell(db, moved, uid));
  TRY(pos::order_recompute_totals(db, source.order_id));
  TRY(pos::order_recompute_totals(db, moved));
  // The revision rises inside the transaction, so a counter order cannot commit its lost lines
  // under the old revision.
  if (source.check_id == 0) TRY(order_revision_raise(db, source.order_id));
  if (TRY(pos::session_exists(db, source.check_id))) {
    TRY(pos::session_recompute_totals(db, source.check_id));
    // Must follow the recomputation, as it compares the new total with what was already paid. With
    // a check of 500 and 300 paid, moving lines worth 250 would leave 250, below 300, so the move
    // is refused before the commit.
    TRY(ensure_paid_within_total(db, source.check_id,
                                 "bu kalemi taşımak kaynak oturum toplamını zaten alınmış ara tahsilatın ({}) altına "
                                 "düşürür — önce fazla tahsilatı iade edin"));
  }
  TRY(pos::session_recompute_totals(db, target.local_id));
  TRY(tx.commit());
  return moved;
}

// Everything the tickets and the answer need, copied out so that the database lock can be released
// before printing.
struct MovedOrders {
  pos::Order source;
  pos::Order moved;
  pos::Session target;
  bool from_counter = false;
  std::string source_label;
};

Result<MovedOrders> move_and_queue(db::Db& db, std::int64_t from_order_id, const std::vector<std::int64_t>& item_ids,
                                   std::int64_t target_session_id, bool sync_running) {
  TRY(ensure_capability(db, CapabilityKind::void_));
  // The uid stays empty here and is filled in below, once the order has been found amendable.
  MoveSource source{from_order_id, TRY(order_session_id(db, from_order_id)), std::nullopt};
  if (item_ids.empty()) return fail("taşınacak kalem seçilmedi");
  TRY(pos::ensure_cashier_logged_in(db));
  source.uid = TRY(pos::order_ensure_amendable(db, from_order_id)).uid;
  if (source.check_id == target_session_id) return fail("kalem aynı adisyona taşınamaz");
  pos::Session target = TRY(pos::session_get(db, target_session_id));
  if (target.status != "open") return fail("hedef adisyon açık değil");
  // Every line is checked before the first write: it must belong to the source order and must not
  // be void. One bad id refuses the whole move.
  for (std::int64_t item : item_ids) {
    auto movable = TRY(db.query_value<bool>(
        "SELECT EXISTS(SELECT 1 FROM order_items WHERE local_id = ?1 AND order_local_id = ?2 AND status != 'void')",
        item, from_order_id));
    if (!movable.value_or(false)) return fail("kalem taşınamaz (bu siparişe ait değil veya iptal): {}", item);
  }

  // move_lines commits before it returns, so the orders read below show their final lines and
  // totals.
  std::int64_t moved_id = TRY(move_lines(db, source, item_ids, target));

  MovedOrders out;
  out.source = TRY(order_in_check(db, from_order_id, source.check_id, "kaynak siparis okunamadi"));
  out.moved = TRY(order_in_check(db, moved_id, target_session_id, "hedef siparis okunamadi"));
  out.from_counter = source.check_id == 0;
  out.source_label = std::string(kCounterLabel);
  // A table order's queued creation is refreshed with the lines that remain; a counter order is
  // queued as a new revision further down instead.
  if (!out.from_counter) {
    pos::Session source_check = TRY(pos::session_get(db, source.check_id));
    out.source_label = check_ticket_label(source_check);
    refresh_table_order(db, source_check, out.source, sync_running,
                        "move_order_items sonrası kaynak outbox mirror yeniden-kuyruğa alınamadı (yutuldu): {}");
  }
  out.target = TRY(pos::session_get(db, target_session_id));
  if (out.from_counter) queue_counter_revision(db, from_order_id, "move_order_items");

  // One key goes into the payload, the outbox row and the order itself, so all three name the same
  // creation request.
  std::string key = new_uuid_string();
  std::string payload =
      TRY(order_create_payload(db, out.target, out.moved, order_item_payload_lines(out.moved.items), key));
  TRY(pos::outbox_enqueue(db, "order", moved_id, "order.create", payload, key));
  TRY(pos::order_create_idem_key_set(db, moved_id, key));
  return out;
}

Result<std::vector<pos::Order>> move_order_items(AppContext& ctx, std::int64_t from_order_id,
                                                 std::vector<std::int64_t> item_ids, std::int64_t target_session_id) {
  MovedOrders done;
  {
    auto db = app_db(ctx).lock();
    // The lock lives only in this block, so a slow printer does not hold up other users of the
    // database.
    done = TRY(move_and_queue(*db, from_order_id, item_ids, target_session_id, pos::sync_is_running(app_db(ctx))));
  }
  config::Config config = agent_config_or_default(ctx);
  printer::PrintEnv env = print_env(ctx);
  std::string target_label = check_ticket_label(done.target);
  if (done.from_counter) {
    // The counter's kitchen learns first that the lines left it, then the table's kitchen that they arrived.
    Status printed = printer::print_order_station_tickets(
        env, config, fmt::format("KALEM TAŞINDI → MASA {}", target_label), done.source);
    // A failed counter ticket is only logged, and the table's ticket is still tried; a failure of
    // that second one is what the caller hears about.
    if (!printed)
      write_stderr_line(fmt::format("kaynak tezgah DEĞİŞİKLİK fişi basılamadı (yutuldu): {}", printed.error().chain()));
  }
  Status printed = printer::print_table_station_tickets(
      env, config, fmt::format("MASA DEĞİŞTİ {} → {}", done.source_label, target_label), done.target, done.moved);
  // Started before the print result is looked at, so the committed move goes to the cloud even if
  // the command answers with an error.
  spawn_background_sync(ctx);
  // This error concerns the ticket alone. The lines have moved, and repeating the command would be
  // refused because they no longer belong to the source order.
  if (!printed)
    return fail("Kalemler taşındı ancak DEĞİŞİKLİK FİŞİ basılamadı: {} — mutfağa sözlü bildirin",
                printed.error().chain());
  return std::vector<pos::Order>{std::move(done.source), std::move(done.moved)};
}

struct AmendedOrder {
  pos::Order order;
  std::optional<pos::Session> check;  // none: a counter order
};

// The line as it stood before the change; the guards and the value of the removed units are worked
// out from it.
struct AmendedLine {
  std::int64_t qty = 0;
  double unit_price = 0;
  std::vector<pos::SelectedModifier> modifiers;
  std::string status;
};

// The quantity can only go down: from 5, a new quantity of 2 takes 3 units off, 0 voids the line,
// and 5 or more is refused. The reason is checked for a mere reduction too.
Result<AmendedOrder> amend_and_queue(db::Db& db, std::int64_t order_id, std::int64_t item_id, std::int64_t new_qty,
                                     const std::string& reason, bool sync_running) {
  TRY(ensure_capability(db, CapabilityKind::void_));
  TRY(pos::validate_void_reason(reason));
  if (new_qty < 0) return fail("adet negatif olamaz");
  TRY(pos::ensure_cashier_logged_in(db));
  pos::AmendableOrder order = TRY(pos::order_ensure_amendable(db, order_id));

  AmendedLine line;
  {
    auto st = TRY(db.query(
        "SELECT qty, unit_price, modifiers_json, status FROM order_items WHERE local_id = ?1 AND order_local_id = ?2",
        item_id, order_id));
    if (!TRY(st.step())) return fail(pos::err_item_not_in_order(item_id));
    line.qty = st.get<std::int64_t>(0);
    line.unit_price = st.get<double>(1);
    line.modifiers = pos::modifiers_from_json(st.get<std::string>(2));
    line.status = st.get<std::string>(3);
  }
  if (line.status == "void") return fail("kalem zaten iptal edilmis");
  if (new_qty > line.qty) return fail("adet artırılamaz (mutfağa fiş gitmez) — ek adet için yeni sipariş gönderin");
  if (new_qty == line.qty) return fail("adet değişmedi");

  std::optional<std::int64_t> staff = pos::active_staff_id_get(db);
  std::string now = now_store();
  std::int64_t business =
      TRY(db.query_value<std::int64_t>("SELECT business_id FROM order_items WHERE local_id = ?1", item_id)).value_or(0);
  // The worth of the removed units in kuruş, for the audit: going from 5 to 2 at 40.00 without
  // modifiers gives 120.00, so 12000. Rounding matters because 19.99 * 100 is slightly below 1999
  // as a double and would be cut to 1998.
  auto removed_kurus = static_cast<std::int64_t>(
      std::llround(pos::order_line_total(line.modifiers, line.qty - new_qty, line.unit_price) * 100.0));

  {
    auto tx = TRY(db.begin());
    // What is left of the line keeps its price and its cost per unit as sold.
    TRY(pos::order_line_requantify(db, item_id, new_qty));
    // ?2 is true only for a new quantity of 0, and only then do the status and the line total
    // change. Reason, staff and time are recorded for a reduction as well.
    TRY(db.run(
        "UPDATE order_items SET status = CASE WHEN ?2 THEN 'void' ELSE status END, line_total = CASE WHEN ?2 THEN 0 "
        "ELSE line_total END, void_reason = ?3, voided_by_staff_id = ?4, amended_at = ?5 WHERE local_id = ?1",
        item_id, new_qty == 0, reason, staff, now));
    // Only the difference returns to stock, 3 units for 5 down to 2. The prepared-waste reason
    // books those units out again.
    TRY(line_stock_give_back(db, order.uid, item_id, line.qty - new_qty, reason == pos::kReasonPreparedWaste));
    TRY(pos::order_recompute_totals(db, order_id));
    if (order.session_local_id == 0) TRY(order_revision_raise(db, order_id));
    if (TRY(pos::session_exists(db, order.session_local_id))) {
      TRY(pos::session_recompute_totals(db, order.session_local_id));
      TRY(ensure_paid_within_total(db, order.session_local_id,
                                   "bu kalemi düzeltmek oturum toplamını zaten alınmış ara tahsilatın ({}) altına "
                                   "düşürür — önce fazla tahsilatı iade edin"));
    }
    // Runs before the commit on the same connection, so what it writes is committed together with
    // the amendment.
    pos::audit_cross_business_amend(db, order_id, business, removed_kurus, reason, order.uid);
    TRY(tx.commit());
  }

  AmendedOrder out;
  out.order = TRY(order_in_check(db, order_id, order.session_local_id, "siparis okunamadi"));
  if (order.session_local_id != 0) {
    out.check = TRY(pos::session_get(db, order.session_local_id));
    refresh_table_order(db, *out.check, out.order, sync_running,
                        "amend sonrası outbox mirror yeniden-kuyruğa alınamadı (yutuldu): {}");
  } else {
    queue_counter_revision(db, order_id, "amend");
  }
  return out;
}

Result<pos::Order> amend_order_item(AppContext& ctx, std::int64_t order_id, std::int64_t item_id, std::int64_t new_qty,
                                    std::string reason) {
  AmendedOrder done;
  {
    auto db = app_db(ctx).lock();
    done = TRY(amend_and_queue(*db, order_id, item_id, new_qty, reason, pos::sync_is_running(app_db(ctx))));
  }
  config::Config config = agent_config_or_default(ctx);
  std::string_view note = new_qty == 0 ? "KALEM İPTALİ — HAZIRLAMAYIN" : "DEĞİŞİKLİK — ADET DÜŞTÜ";
  // The presence of a check decides the ticket: a table ticket needs the check, a counter ticket
  // is built from the order alone.
  Status printed = done.check
                       ? printer::print_table_station_tickets(print_env(ctx), config, note, *done.check, done.order)
                       : printer::print_order_station_tickets(print_env(ctx), config, note, done.order);
  spawn_background_sync(ctx);
  // The amendment is already stored at this point. Repeating it is refused, either as an unchanged
  // quantity or, after a void, as a line already cancelled.
  if (!printed)
    return fail("Düzeltme kaydedildi ancak DEĞİŞİKLİK FİŞİ basılamadı: {} — mutfağa sözlü bildirin",
                printed.error().chain());
  // The order is a member of a local, which a plain return would copy; the move avoids that.
  return std::move(done.order);
}

}  // namespace

void register_order_amend_commands(CommandTable& table) {
  table.bind("pos_move_order_items", move_order_items);
  table.bind("pos_amend_order_item", amend_order_item);
}

}  // namespace morvika::app
