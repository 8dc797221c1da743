/*
 * Checks the order lines a page sends and turns stored orders into payloads for the outbox. Lines
 * pass the field checks first; later the lines and their menu lookups go into a payload builder,
 * and the text is queued under an idempotency key. A changed order takes one of two ways: its
 * waiting creation row is rewritten, or its revision is raised and an update row is queued. The
 * revision has to be raised before the update is enqueued, because the payload reads it back from
 * the order.
 */
#include "commands/orders_shared.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "pos/day/business_day.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/outbox.hpp"
#include "printer/ticket_lines.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"

namespace morvika::app {
namespace {

// Lira sums are doubles, so amounts that should be equal can differ in their last binary digits.
// The margin absorbs that and still catches a difference of one kuruş (0.01).
constexpr double kHalfKurus = 0.005;

// A line without a menu item id adds nothing, and an item on two lines is listed twice, so
// positions here do not match those of the lines.
std::vector<std::int64_t> menu_item_ids(const std::vector<pos::NewOrderItemInput>& lines) {
  std::vector<std::int64_t> ids;
  for (const auto& line : lines)
    if (line.menu_item_id) ids.push_back(*line.menu_item_id);
  return ids;
}

std::vector<std::int64_t> modifier_ids(const std::vector<pos::NewOrderItemInput>& lines) {
  std::vector<std::int64_t> ids;
  for (const auto& line : lines)
    for (const auto& m : line.modifiers)
      if (m.id) ids.push_back(*m.id);
  return ids;
}

}  // namespace

// Stops at the first value that fails. Lines before it may already hold rounded prices by then, so
// the list is for use only after success.
Status check_order_lines(std::vector<pos::NewOrderItemInput>& lines) {
  for (auto& line : lines) {
    TRY(check_text(TextField::name, line.name));
    TRY(check_optional_text(TextField::note, line.line_note));
    TRY(check_optional_text(TextField::note, line.allergy_note));
    TRY(check_text(TextField::printer, line.station));
    TRY(check_optional_text(TextField::label, line.pay_method));
    TRY(check_text(TextField::label, line.service_type));
    // The checked amount replaces the page's, and later comparisons see the rounded one: 0.014
    // becomes 0.01, which quick_item_add then counts as a giveaway price.
    line.unit_price = TRY(checked_lira(line.unit_price, kOrderLineAmountLimitLira));
    for (auto& m : line.modifiers) {
      TRY(check_text(TextField::name, m.name));
      m.price_delta = TRY(checked_lira(m.price_delta, kOrderLineAmountLimitLira));
    }
  }
  return {};
}

Status check_order_input(pos::SendOrderInput& input) {
  TRY(check_optional_text(TextField::note, input.customer_note));
  if (input.coupon) TRY(check_text(TextField::label, input.coupon->campaign_name));
  return check_order_lines(input.items);
}

Result<std::int64_t> order_session_id(db::Db& db, std::int64_t order_id) {
  auto id = TRY(db.query_value<std::int64_t>("SELECT session_local_id FROM orders WHERE local_id = ?1", order_id));
  if (!id) return fail(pos::row_not_found(pos::RowKind::order, order_id));
  return *id;
}

std::vector<pos::NewOrderItemInput> order_item_payload_lines(const std::vector<pos::OrderItem>& items) {
  std::vector<pos::OrderItem> live;
  // Voided lines are left out, so an order whose lines are all void gives an empty list.
  std::copy_if(items.begin(), items.end(), std::back_inserter(live),
               [](const pos::OrderItem& item) { return item.status != "void"; });
  return printer::order_items_to_inputs_all(live);
}

Result<pos::Order> order_in_check(db::Db& db, std::int64_t order_id, std::int64_t check_id, std::string_view missing) {
  auto filed = TRY(db.query_value<std::int64_t>("SELECT session_local_id FROM orders WHERE local_id = ?1", order_id));
  // `filed` is empty when no row was found, and an empty optional differs from every id, 0
  // included. A missing order and an order of another check therefore get the same error.
  if (filed != check_id) return fail(std::string(missing));
  return pos::order_get(db, order_id);
}

Result<printer::MenuLookups> menu_lookups(db::Db& db, const std::vector<pos::NewOrderItemInput>& lines) {
  printer::MenuLookups menu;
  auto items = menu_item_ids(lines);
  menu.item_uids = TRY(pos::menu_item_uids(db, items));
  menu.modifier_uids = TRY(pos::menu_modifier_uids(db, modifier_ids(lines)));
  menu.item_businesses = TRY(pos::menu_item_business_ids(db, items));
  return menu;
}

Result<std::string> order_create_payload(db::Db& db, const pos::Session& check, const pos::Order& order,
                                         const std::vector<pos::NewOrderItemInput>& lines, std::string_view key) {
  auto menu = TRY(menu_lookups(db, lines));
  // The day is read when the payload is built, so a creation row rewritten after the business day
  // has moved on carries the newer day.
  std::string day = pos::business_date_current(db);
  return printer::build_order_payload(check, order, lines, key, day, menu);
}

Status order_create_outbox_refresh(db::Db& db, const pos::Session& check, const pos::Order& order,
                                   bool sync_running) {
  auto key = TRY(pos::order_create_idem_key_get(db, order.local_id));
  if (!key) return {};
  // While a cycle runs the key is not looked up at all; the change goes out as a revision whatever
  // state the row is in.
  if (!sync_running && TRY(pos::outbox_key_unoffered(db, *key))) {
    // Built from the `check` and `order` passed in, so the caller must have read them after the
    // change. The update path below reads the order again by itself.
    auto lines = order_item_payload_lines(order.items);
    std::string payload = TRY(order_create_payload(db, check, order, lines, *key));
    return pos::outbox_upsert_by_key(db, "order", order.local_id, "order.create", payload, *key);
  }
  // Sent again under its key, other lines would be lost: the cloud answers a key it knows with what it took.
  auto tx = TRY(db.begin());
  // Raised first because the payload carries the stored number: an order at revision 4 goes out as
  // 5, while the reverse order would send 4 again. The commit is reached only when both steps
  // succeeded.
  TRY(order_revision_raise(db, order.local_id));
  TRY(order_update_enqueue(db, order.local_id));
  return tx.commit();
}

Result<std::optional<pos::CounterPaymentChoice>> counter_payment_choice(std::optional<std::string> method,
                                                                        std::optional<std::string> meal_card_provider,
                                                                        std::optional<double> cash_amount,
                                                                        std::optional<double> card_amount,
                                                                        std::optional<double> meal_card_amount) {
  if (!method) {
    if (meal_card_provider || cash_amount || card_amount || meal_card_amount) {
      return fail("tutar veya yemek kartı sağlayıcısı ödeme yöntemi olmadan verilemez");
    }
    return std::optional<pos::CounterPaymentChoice>();
  }
  TRY(check_optional_text(TextField::label, meal_card_provider));
  pos::CounterPaymentChoice choice;
  choice.method = std::move(*method);
  choice.meal_card_provider = std::move(meal_card_provider);
  choice.cash_amount = TRY(checked_lira(cash_amount));
  choice.card_amount = TRY(checked_lira(card_amount));
  choice.meal_card_amount = TRY(checked_lira(meal_card_amount));
  return std::optional<pos::CounterPaymentChoice>(std::move(choice));
}

Status order_update_enqueue(db::Db& db, std::int64_t order_id, printer::OrderUpdateLines lines) {
  pos::Order order = TRY(pos::order_get(db, order_id));
  std::int64_t rev = TRY(pos::order_updated_rev_get(db, order_id));
  printer::MenuLookups menu;
  // Without listed lines the lookups stay empty and the menu tables are not queried.
  if (lines == printer::OrderUpdateLines::listed) menu = TRY(menu_lookups(db, order_item_payload_lines(order.items)));
  // A fresh key for each call, so two changes of one order become two rows, told apart by their
  // revision.
  std::string key = new_uuid_string();
  std::string payload = printer::build_order_update_payload(order, rev, key, menu, lines);
  return pos::outbox_enqueue(db, "order", order_id, "order.update", payload, key);
}

Status order_revision_raise(db::Db& db, std::int64_t order_id) {
  // An order never revised may hold NULL, which counts as 0 and becomes 1.
  return db.run("UPDATE orders SET updated_rev = COALESCE(updated_rev, 0) + 1 WHERE local_id = ?1", order_id);
}

Status ensure_paid_within_total(db::Db& db, std::int64_t check_id, std::string_view refusal) {
  // Compares stored sums, so a caller that changed lines recomputes the check's totals first.
  auto [total, paid] = TRY(pos::session_total_and_paid(db, check_id));
  // With a total of 100.00, a paid sum of 100.004 passes and 100.01 is refused. The text is known
  // only at run time, hence fmt::runtime; a second placeholder in it would find no argument and
  // throw.
  if (paid - total > kHalfKurus) return fail(fmt::format(fmt::runtime(refusal), fmt::format("{:.2f}", round2(paid))));
  return {};
}

std::string check_ticket_label(const pos::Session& check) {
  // An empty label counts as none, so the ticket falls back to the table number instead of a
  // blank.
  if (check.table_label && !check.table_label->empty()) return *check.table_label;
  return check.table_no;
}

}  // namespace morvika::app
