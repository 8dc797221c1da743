// The JSON the cloud receives for a new order of a table check ("order.create") and for a counter sale
// ("order.counter.create"), and for the close of a check ("session.close"). The builders only write the text; the
// commands that make the change queue it under the same idempotency key. Every object is a `Json`, so its keys are
// written in ascending byte order; a number that is not finite is written as null. The order builders do not read the
// database: the callers look up the menu uids and businesses of the lines beforehand (menu_item_uids,
// menu_modifier_uids, menu_item_business_ids).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"
#include "pos/records/order_lines.hpp"
#include "pos/records/session.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::printer {

// What the caller read about the menu items and modifiers of the lines.
struct MenuLookups {
  std::map<std::int64_t, std::string> item_uids;         // menu item id -> uid
  std::map<std::int64_t, std::string> modifier_uids;     // modifier id -> uid
  std::map<std::int64_t, std::int64_t> item_businesses;  // menu item id -> business id
};

// One object per modifier, in order: id, modifier_uid (null without an id or a uid), name, price_delta, qty.
Json build_modifiers_payload(const std::vector<pos::SelectedModifier>& modifiers,
                             const std::map<std::int64_t, std::string>& modifier_uids);

// One object per line, in order. The business is the menu item's when the map knows it, else the line's
// own, else 1.
Json build_order_lines_payload(const std::vector<pos::NewOrderItemInput>& lines, const MenuLookups& menu);

// "order.create": a new order of `check` holding `lines`; `day` is the business-day key the caller gives.
std::string build_order_payload(const pos::Session& check, const pos::Order& order,
                                const std::vector<pos::NewOrderItemInput>& lines, std::string_view idempotency_key,
                                std::string_view day, const MenuLookups& menu);

// "order.update": the order as it stands after its lines changed, at revision `rev`. Only its live lines are
// listed (a void line is no longer sold), each with its own stored business and course; the order's discount
// (`discount_total`, `discount_type`, `discount_value`) goes beside its subtotal and total, so that what lies
// between them is named. A change of the payment alone sends no `items` key.
enum class OrderUpdateLines { listed, omitted };
std::string build_order_update_payload(const pos::Order& order, std::int64_t rev, std::string_view idempotency_key,
                                       const MenuLookups& menu, OrderUpdateLines lines = OrderUpdateLines::listed);

// "order.counter.create": a counter sale; the account keys are null when the sale is not charged to one.
std::string build_counter_order_payload(const pos::Order& order, const pos::CreateOrderInput& sale,
                                        std::string_view idempotency_key, const std::optional<pos::ArAccount>& account,
                                        const MenuLookups& menu);

// "session.close": the close of `check`, with its live order count, its payments summed per method and
// provider, and what its cash rounding added to its total (`cash_rounding_diff`). Reads the count, then the payments,
// on the caller's locked connection, and answers the first read error without building anything. The closing commands
// stamp the settled day afterwards.
Result<std::string> build_session_close_payload(db::Db& db, const pos::Session& check,
                                                std::string_view idempotency_key);
// The same payload from a count and payments the caller has already read.
std::string session_close_payload_text(const pos::Session& check, std::string_view idempotency_key,
                                       std::int64_t order_count, const std::vector<pos::PaymentBreakdownRow>& payments);

}  // namespace morvika::printer
