// What the commands that send, correct and void orders share: the checks of the lines a page sends, the
// lookups and payloads of an order's rows for the cloud, and the over-collection guard of a check. Every
// function here runs inside the caller's hold of the database lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/counter/counter_method.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"
#include "pos/records/session.hpp"
#include "printer/outbox_payloads.hpp"
#include "util/result.hpp"

namespace morvika::app {

// The texts and amounts of an order the page sent, checked as every stored free text and amount is: names,
// notes, stations and codes by their field rules, prices and modifier prices rounded to kuruş within the
// order-line limit. The lines are changed in place (rounded prices).
Status check_order_input(pos::SendOrderInput& input);
Status check_order_lines(std::vector<pos::NewOrderItemInput>& lines);

// The check an order is filed under (0 for a counter order); "siparis bulunamadi: {}" when there is no such
// order.
Result<std::int64_t> order_session_id(db::Db& db, std::int64_t order_id);

// The menu uids, modifier uids and selling businesses of the lines' menu items and modifiers.
Result<printer::MenuLookups> menu_lookups(db::Db& db, const std::vector<pos::NewOrderItemInput>& lines);

// The order's live lines as the cloud's order rows carry them (course and allergy note included).
std::vector<pos::NewOrderItemInput> order_item_payload_lines(const std::vector<pos::OrderItem>& items);

// The order, provided it is filed under `check_id`; `missing` as the error otherwise.
Result<pos::Order> order_in_check(db::Db& db, std::int64_t order_id, std::int64_t check_id, std::string_view missing);

// The "order.create" payload of `order` on `check` holding `lines`, on the current business day.
Result<std::string> order_create_payload(db::Db& db, const pos::Session& check, const pos::Order& order,
                                         const std::vector<pos::NewOrderItemInput>& lines, std::string_view key);

// Tells the cloud that the order's live lines changed. While its "order.create" row waits unoffered and no
// sync cycle runs (`sync_running`, asked under the same hold of the database lock), the row is rewritten in
// place under the key it was first queued with. Once the cloud has, or may have, taken that key, the row
// keeps what it sent and the change goes out as a revision of its own ("order.update" with the lines). An
// order that was never queued (no stored key) is left alone.
Status order_create_outbox_refresh(db::Db& db, const pos::Session& check, const pos::Order& order,
                                   bool sync_running);

// The method a page chose for a counter order after its sale, with its meal-card provider and amounts, the
// texts and amounts held to the store's limits. No method is none, and then neither a provider nor an amount
// may come: "tutar veya yemek kartı sağlayıcısı ödeme yöntemi olmadan verilemez".
Result<std::optional<pos::CounterPaymentChoice>> counter_payment_choice(std::optional<std::string> method,
                                                                        std::optional<std::string> meal_card_provider,
                                                                        std::optional<double> cash_amount,
                                                                        std::optional<double> card_amount,
                                                                        std::optional<double> meal_card_amount);

// The one writer of "order.update": the order as stored now, at its current revision, under a new key. A
// counter order's change of lines goes to the cloud this way, since the cloud keeps counter orders by
// revision rather than by their creation row; a change of its payment alone leaves the lines out.
Status order_update_enqueue(db::Db& db, std::int64_t order_id,
                            printer::OrderUpdateLines lines = printer::OrderUpdateLines::listed);

// One more revision of the order (`updated_rev`), inside the caller's transaction.
Status order_revision_raise(db::Db& db, std::int64_t order_id);

// Refuses when what was already paid on the check exceeds its stored total by more than half a kuruş:
// `refusal` with "{}" in place of the paid sum, two decimals.
Status ensure_paid_within_total(db::Db& db, std::int64_t check_id, std::string_view refusal);

// How tickets name a check: its table label, else its table number.
std::string check_ticket_label(const pos::Session& check);

}  // namespace morvika::app
