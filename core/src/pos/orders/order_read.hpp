// Reads of stored orders and their lines, the stored forms of their JSON columns, and the small lookups
// that the order commands and the outbox payload builders use. An order belongs to a check through
// `session_local_id`; counter, complimentary and staff-meal orders carry 0 there.
//
// Every function runs on the connection of a caller that holds the SharedDb lock, inside the caller's
// transaction when one is open, and opens none of its own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The columns every reader of whole orders selects, in the order order_from_row expects them.
inline constexpr std::string_view kOrderColumns =
    "local_id, server_id, local_order_no, local_order_ref, status, subtotal, total, currency, customer_note, "
    "created_at, printed_at, customer_name, payment_method, queue_status, queue_no, day, cash_amount, card_amount, "
    "discount_type, discount_value, discount_applied, source, delivery_json, meal_card_amount, meal_card_provider, "
    "campaign_id, campaign_name, payment_status";

// One row selected with kOrderColumns, without items and with refunded_total 0. A NULL in a required
// column or a value of the wrong storage class fails; delivery text that does not parse is no delivery.
Result<Order> order_from_row(const db::Statement& st);

// `modifiers_json` as stored: a compact array of objects with the keys in declared order, absent ids as
// null; "[]" for no modifiers.
std::string modifiers_to_json(const std::vector<SelectedModifier>& modifiers);
// A stored `modifiers_json`; text that does not read as such an array is no modifiers.
std::vector<SelectedModifier> modifiers_from_json(std::string_view text);

// `delivery_json` as stored: the four keys in declared order, absent values as null.
std::string delivery_to_json(const DeliveryInfo& delivery);
// A stored `delivery_json`; text that does not read as that object is no delivery.
std::optional<DeliveryInfo> delivery_from_json(std::string_view text);

// The order with its lines (void ones included) and the lira refunded on it; "siparis bulunamadi: {id}"
// without a row.
Result<Order> order_get(db::Db& db, std::int64_t order_id);

// Every line of the order whatever its status, in ascending id.
Result<std::vector<OrderItem>> order_items_get(db::Db& db, std::int64_t order_id);

// Lira refunded on the order so far: the kuruş sum of its refunds through round2; 0 without refunds.
Result<double> order_refunded_total(db::Db& db, std::int64_t order_id);

// The key under which the order's creation was queued for the cloud; none when unset or no such order.
Result<std::optional<std::string>> order_create_idem_key_get(db::Db& db, std::int64_t order_id);
Status order_create_idem_key_set(db::Db& db, std::int64_t order_id, std::string_view key);

// What the page asked to record under a request key (`client_request_id`).
enum class RequestKind { table_order, counter_sale, staff_meal, complimentary };

// The order recorded earlier under the request key; none without a key or without such an order. A key
// names one request: an order of another kind under it is no answer to this one, and is refused with
// "idempotency anahtari cakisti: bu anahtarla FARKLI bir kayit zaten islendi" (the key is taken).
Result<std::optional<std::int64_t>> order_by_request_key(db::Db& db, std::optional<std::string_view> key,
                                                         RequestKind kind);

// The order's change counter; 0 when unset or no such order.
Result<std::int64_t> order_updated_rev_get(db::Db& db, std::int64_t order_id);

// The stored subtotal; "siparis bulunamadi: {}" when there is no such order.
Result<double> order_subtotal_get(db::Db& db, std::int64_t order_id);

// Ids mapped to the cloud uids of the menu items (modifiers) that have one; ids without a row or a uid are
// absent. An empty list reads nothing.
Result<std::map<std::int64_t, std::string>> menu_item_uids(db::Db& db, const std::vector<std::int64_t>& ids);
Result<std::map<std::int64_t, std::string>> menu_modifier_uids(db::Db& db, const std::vector<std::int64_t>& ids);
// Menu item ids mapped to the business that sells them.
Result<std::map<std::int64_t, std::int64_t>> menu_item_business_ids(db::Db& db, const std::vector<std::int64_t>& ids);

}  // namespace morvika::pos
