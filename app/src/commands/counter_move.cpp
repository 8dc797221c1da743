#include <fmt/format.h>

#include <algorithm>

#include "commands/common.hpp"
#include "commands/counter.hpp"
#include "pos/counter/counter_payment.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/orders/counter_void.hpp"
#include "pos/orders/discount_shares.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/sync/table_claim.hpp"
#include "printer/outbox_payloads.hpp"
#include "printer/ticket_lines.hpp"
#include "util/http.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"

namespace morvika::app {
namespace {

// The check a counter order became, and its order there.
struct MovedOrder {
  pos::Session check;
  pos::Order order;
};

struct CounterOrderState {
  std::string status;
  std::optional<std::string> payment_status;
  std::optional<std::int64_t> queue_no;
  std::optional<std::int64_t> converted_to;
};

Result<CounterOrderState> counter_order_state(db::Db& db, std::int64_t order_id) {
  auto st = TRY(db.query(
      "SELECT status, payment_status, queue_no, converted_to_session_id FROM orders WHERE local_id = ?1", order_id));
  if (!TRY(st.step())) return fail("sipariş bulunamadı: {}", order_id);
  return CounterOrderState{st.get<std::string>(0), st.get<std::optional<std::string>>(1),
                           st.get<std::optional<std::int64_t>>(2), st.get<std::optional<std::int64_t>>(3)};
}

// Only an unpaid pay-later counter order of an open day, without refunds, moves.
Status ensure_movable(db::Db& db, std::int64_t order_id, const CounterOrderState& state) {
  if (!state.queue_no) return fail("yalnız tezgah siparişleri masaya taşınabilir");
  if (state.status == "void") return fail("iptal edilmiş sipariş taşınamaz");
  if (state.payment_status != "unpaid") {
    return fail("yalnız öde-sonra (henüz tahsil edilmemiş) tezgah siparişleri masaya taşınabilir");
  }
  TRY(pos::ensure_order_day_not_closed(db, order_id));
  return pos::ensure_order_not_refunded(db, order_id);
}

// The key of the order's "order.create" row: the one stored with it, else a new one stored now, so that
// every later write of the row, a repeat's included, uses the same key and the cloud gets the order once.
Result<std::string> order_create_key_ensure(db::Db& db, std::int64_t order_id) {
  if (auto stored = TRY(pos::order_create_idem_key_get(db, order_id))) return std::move(*stored);
  std::string key = new_uuid_string();
  TRY(pos::order_create_idem_key_set(db, order_id, key));
  return key;
}

// The counter order's discount goes with its lines to the new order, as it was sold: a fixed or percentage
// discount over the same lines, a coupon or a campaign at the amount the guest was given. The new order
// reads no campaign of today's: the guest keeps the price agreed at the counter.
Status carry_discount(db::Db& db, const pos::Order& counter, std::int64_t order_id) {
  const double subtotal = TRY(pos::order_subtotal_get(db, order_id));
  const std::string type = counter.discount_type.value_or("");
  double discount = 0;
  if (type == "tutar" || type == "yuzde") {
    discount = pos::discount_amount(type, counter.discount_value, subtotal);
  } else if (!type.empty()) {
    discount = std::clamp(counter.discount_applied, 0.0, std::max(subtotal, 0.0));
  }
  if (discount <= 0) {
    TRY(
        db.run("UPDATE orders SET discount_type = NULL, discount_value = 0, discount_applied = 0, campaign_id = NULL, "
               "campaign_name = NULL, total = subtotal WHERE local_id = ?1",
               order_id));
    return pos::order_discount_shares_sync(db, order_id);
  }
  const bool by_campaign = type != "tutar" && type != "yuzde";
  TRY(db.run(
      "UPDATE orders SET discount_type = ?2, discount_value = ?3, discount_applied = ?4, total = ?5, campaign_id = ?6, "
      "campaign_name = ?7 WHERE local_id = ?1",
      order_id, type, by_campaign ? discount : counter.discount_value, discount,
      round2(std::max(0.0, subtotal - discount)), by_campaign ? counter.campaign_id : std::nullopt,
      by_campaign ? counter.campaign_name : std::nullopt));
  return pos::order_discount_shares_sync(db, order_id);
}

// The check opened on the table with the counter order's live lines as they were sold (`sold`, the line each
// of `lines` stands for), the counter order voided and linked to it, in one transaction; answers the check's
// id and the new order's.
Result<std::pair<std::int64_t, std::int64_t>> move_in_one_transaction(db::Db& db, const pos::Order& counter,
                                                                      std::int64_t table_id, std::int64_t guest_count,
                                                                      const pos::TableForCheck& table,
                                                                      std::vector<pos::NewOrderItemInput> lines,
                                                                      const std::vector<std::int64_t>& sold) {
  auto tx = TRY(db.begin());
  const std::int64_t check_id =
      TRY(pos::session_open(db, table_id, guest_count, table.table_no, table.label, table.tenant_id));
  const std::optional<std::int64_t> staff_id = pos::active_staff_id_get(db);
  TRY(pos::counter_order_void(db, counter.local_id, std::nullopt, staff_id, std::nullopt));
  TRY(db.run("UPDATE orders SET converted_to_session_id = ?2 WHERE local_id = ?1", counter.local_id, check_id));
  pos::SendOrderInput input;
  input.session_id = check_id;
  input.items = std::move(lines);
  input.customer_note = counter.customer_note;
  const std::int64_t order_id = TRY(pos::order_create(db, input, std::nullopt, sold)).order_id;
  TRY(carry_discount(db, counter, order_id));
  TRY(pos::session_recompute_totals(db, check_id));
  // Made and stored before any outbox row is written: a failed write cannot lose it.
  TRY(order_create_key_ensure(db, order_id));
  TRY(tx.commit());
  return std::pair{check_id, order_id};
}

// The move under the database lock, or, for an order moved before onto the same table, the check it made.
Result<MovedOrder> move_to_table(db::Db& db, std::int64_t order_id, std::int64_t table_id, std::int64_t guest_count) {
  TRY(ensure_capability(db, CapabilityKind::void_));
  const CounterOrderState state = TRY(counter_order_state(db, order_id));
  if (state.converted_to) {
    pos::Session check = TRY(pos::session_get(db, *state.converted_to));
    if (check.table_id != table_id) {
      return fail("bu sipariş zaten {} masasına taşınmış — başka masaya yeniden taşınamaz", check.table_no);
    }
    if (!check.orders.empty()) {
      auto moved = std::ranges::max_element(check.orders, {}, &pos::Order::local_id);
      pos::Order order = *moved;
      return MovedOrder{std::move(check), std::move(order)};
    }
  }
  TRY(ensure_movable(db, order_id, state));
  if (TRY(pos::open_check_on_table(db, table_id))) return fail("hedef masa zaten dolu — taşınacak adisyon açılamaz");
  TRY(pos::ensure_day_open(db));
  const pos::TableForCheck table = TRY(pos::table_for_check(db, table_id));
  const pos::Order counter = TRY(pos::order_get(db, order_id));

  std::vector<pos::OrderItem> live;
  std::ranges::copy_if(counter.items, std::back_inserter(live),
                       [](const pos::OrderItem& i) { return i.status != "void"; });
  std::vector<pos::NewOrderItemInput> lines = printer::order_items_to_inputs_all(live);
  for (auto& line : lines) line.pay_method.reset();
  if (lines.empty()) return fail("taşınacak kalem yok (tümü iptal edilmiş)");
  std::vector<std::int64_t> sold;
  for (const pos::OrderItem& item : live) sold.push_back(item.local_id);

  const auto [check_id, new_order_id] =
      TRY(move_in_one_transaction(db, counter, table_id, guest_count, table, std::move(lines), sold));
  TRY(pos::sessions_refresh_remote_totals(db));
  pos::Session check = TRY(pos::session_get(db, check_id));
  auto moved = std::ranges::find(check.orders, new_order_id, &pos::Order::local_id);
  if (moved == check.orders.end()) return fail("taşınan sipariş okunamadı");
  pos::Order order = *moved;
  return MovedOrder{std::move(check), std::move(order)};
}

// The three rows that tell the cloud; a repeat writes those still missing and keeps those present.
Status enqueue_move(db::Db& db, std::int64_t counter_id, const MovedOrder& moved) {
  Status status = pos::counter_void_status_enqueue(db, counter_id, fmt::format("order.status.void:{}", counter_id));
  if (!status) {
    write_stderr_line(fmt::format(
        "masaya taşıma sonrası orijinal tezgah siparişinin 'order.status' void outbox'ı yazılamadı (yutuldu): {}",
        status.error().chain()));
  }
  TRY(pos::session_create_enqueue(db, moved.check));
  const std::string key = TRY(order_create_key_ensure(db, moved.order.local_id));
  const std::vector<pos::NewOrderItemInput> lines = printer::order_items_to_inputs_all(moved.order.items);
  const printer::MenuLookups menu = TRY(menu_lookups_read(db, lines));
  const std::string payload =
      printer::build_order_payload(moved.check, moved.order, lines, key, pos::business_date_current(db), menu);
  return pos::outbox_enqueue(db, "order", moved.order.local_id, "order.create", payload, key);
}

Result<pos::Session> convert_counter_to_session(AppContext& ctx, std::int64_t order_id, std::int64_t table_id,
                                                std::int64_t guest_count) {
  TRY(checked_count(guest_count, kGuestCountLimit, "kişi sayısı"));
  {
    // Asked with the lock free. Only the cloud's refusal stops the move: a cloud that cannot be asked must
    // not keep a seated customer from being served.
    auto client = make_http_client();
    auto claim = pos::claim_table_lock(agent_config_or_default(ctx), table_id, *client, ctx.table_claim_timeout);
    if (claim && !claim->allowed()) return fail(*claim->refusal);
  }
  pos::Session check;
  {
    auto db = app_db(ctx).lock();
    MovedOrder moved = TRY(move_to_table(*db, order_id, table_id, guest_count));
    TRY(enqueue_move(*db, order_id, moved));
    check = std::move(moved.check);
  }
  spawn_background_sync(ctx);
  return check;
}

}  // namespace

void register_counter_move_commands(CommandTable& table) {
  table.bind("pos_convert_counter_to_session", convert_counter_to_session);
}

}  // namespace morvika::app
