/*
 * Opens a card payment intent for a check or a counter cart, looks up a pending one and moves it
 * on by its uid. Both ways of opening take the same path: the amount is checked and converted
 * before the lock is taken, the weights are read under the lock, and the legs allocated from them
 * are stored in that same hold. The other handlers lock and hand straight over to the store, whose
 * result or error is the answer.
 */
#include "pos/payments/payment_intents.hpp"

#include "commands/common.hpp"
#include "commands/orders_shared.hpp"
#include "commands/payment.hpp"
#include "pos/alloc/alloc.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/store/known_rows.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"

namespace morvika::app {
namespace {

using pos::PaymentIntent;

// The card amount in kuruş: rounded half away from zero, after the limit every amount a command takes has.
Result<std::int64_t> card_total_kurus(double card_total) {
  // The limit comes first, so a refused amount is never converted; 45.50 lira becomes 4550 kuruş.
  return lira_to_kurus(TRY(checked_lira(card_total)));
}

Result<PaymentIntent> open_session_intent(AppContext& ctx, std::int64_t session_local_id, double card_total) {
  const std::int64_t amount = TRY(card_total_kurus(card_total));
  auto db = app_db(ctx).lock();
  // Counter orders are filed under check 0: an intent for a check that does not exist would weigh them.
  TRY(pos::ensure_row_exists(*db, pos::RowKind::check, session_local_id));
  const pos::Weights shares = TRY(pos::session_intent_weights(*db, session_local_id));
  // Filed under the session scope and the check's id, the same pair active_intent searches by.
  return pos::payment_intent_open(*db, pos::kIntentScopeSession, session_local_id,
                                  pos::allocate_intent_legs(shares, amount));
}

Result<PaymentIntent> open_counter_intent(AppContext& ctx, std::vector<pos::NewOrderItemInput> items,
                                          double card_total) {
  const std::int64_t amount = TRY(card_total_kurus(card_total));
  // The cart's lines are held to the rules of the sale they pay for.
  TRY(check_order_lines(items));
  TRY(pos::order_lines_validate(items));
  auto db = app_db(ctx).lock();
  // Availability needs the database, so it follows the line checks, which can refuse a cart
  // without taking the lock.
  TRY(pos::order_items_ensure_available(*db, items));
  const pos::Weights shares = pos::counter_intent_weights(*db, items);
  // A cart has no check, so its intent is filed under id 0.
  return pos::payment_intent_open(*db, pos::kIntentScopeCounter, 0, pos::allocate_intent_legs(shares, amount));
}

Result<std::optional<PaymentIntent>> active_intent(AppContext& ctx, std::string scope,
                                                   std::optional<std::int64_t> session_local_id) {
  auto db = app_db(ctx).lock();
  // A missing id is searched as 0, which is where open_counter_intent files its intents; a counter
  // lookup can therefore leave it out.
  return pos::payment_intent_find_pending(*db, scope, session_local_id.value_or(0));
}

Result<PaymentIntent> confirm_intent(AppContext& ctx, std::string uid, std::int64_t business_id) {
  auto db = app_db(ctx).lock();
  // The uid picks the intent and the business picks the leg within it.
  return pos::payment_intent_confirm(*db, uid, business_id);
}

Result<PaymentIntent> unconfirm_intent(AppContext& ctx, std::string uid, std::int64_t business_id) {
  auto db = app_db(ctx).lock();
  return pos::payment_intent_unconfirm(*db, uid, business_id);
}

Status cancel_intent(AppContext& ctx, std::string uid) {
  auto db = app_db(ctx).lock();
  return pos::payment_intent_cancel(*db, uid);
}

Result<PaymentIntent> complete_intent(AppContext& ctx, std::string uid, std::int64_t order_local_id) {
  auto db = app_db(ctx).lock();
  return pos::payment_intent_complete(*db, uid, order_local_id);
}

}  // namespace

void register_payment_commands(CommandTable& table) {
  table.bind("pos_payment_intent_open_counter", open_counter_intent);
  table.bind("pos_payment_intent_open_session", open_session_intent);
  table.bind("pos_payment_intent_active", active_intent);
  table.bind("pos_payment_intent_confirm", confirm_intent);
  table.bind("pos_payment_intent_unconfirm", unconfirm_intent);
  table.bind("pos_payment_intent_cancel", cancel_intent);
  table.bind("pos_payment_intent_complete", complete_intent);
}

}  // namespace morvika::app
