/*
 * Turns orders, order changes, counter sales and session closes into the JSON texts meant for the
 * cloud. The builders copy fields from the given structs into a Json object, nest the line and
 * modifier arrays inside it and serialise it at the end; the idempotency key comes from the caller
 * each time. A missing optional value is written as null under its key, so the set of keys stays
 * the same, except for the items of an order update. Only the session close reads the database,
 * and it leaves the text itself to a function that needs no database.
 */
#include "printer/outbox_payloads.hpp"

#include <cmath>

#include "pos/payments/payment_status.hpp"
#include "pos/sessions/session_store.hpp"

namespace morvika::printer {
namespace {

// The cloud reads a number it cannot parse as a failed row; a value that is not finite goes out as null.
Json number(double v) {
  // JSON has no notation for NaN or infinity, so such a value has to be replaced before it is
  // serialised.
  return std::isfinite(v) ? Json(v) : Json(nullptr);
}

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Overload resolution prefers this non-template over the template above for an optional double,
// which brings the finite check in. Without it an optional amount holding NaN would reach Json
// unchecked.
Json or_null(const std::optional<double>& v) {
  return v ? number(*v) : Json(nullptr);
}

// Gives null both for a missing key and for a key the map does not hold. The payloads write the id
// next to the looked-up uid, so an id with a null uid means the map had no entry for it.
template <class K, class V>
Json lookup(const std::map<K, V>& map, const std::optional<K>& key) {
  if (!key) return nullptr;
  auto it = map.find(*key);
  return it == map.end() ? Json(nullptr) : Json(it->second);
}

// Names the check by both of its ids; server is null as long as the check has no server id, and
// local is then the one to identify it by.
Json session_ref(const pos::Session& check) {
  Json ref = Json::object();
  ref["local"] = check.local_id;
  ref["server"] = or_null(check.server_id);
  return ref;
}

// No delivery at all gives null, while a delivery with nothing filled in gives an object whose
// four values are null.
Json delivery_payload(const std::optional<pos::DeliveryInfo>& delivery) {
  if (!delivery) return nullptr;
  Json out = Json::object();
  out["address"] = or_null(delivery->address);
  out["name"] = or_null(delivery->name);
  out["note"] = or_null(delivery->note);
  out["phone"] = or_null(delivery->phone);
  return out;
}

}  // namespace

// Shared by new lines and stored lines, so both describe a modifier in the same form. No modifiers
// gives an empty array, not null; a modifier without an id is still listed, with id and
// modifier_uid both null.
Json build_modifiers_payload(const std::vector<pos::SelectedModifier>& modifiers,
                             const std::map<std::int64_t, std::string>& modifier_uids) {
  Json out = Json::array();
  for (const auto& m : modifiers) {
    Json o = Json::object();
    o["id"] = or_null(m.id);
    o["modifier_uid"] = lookup(modifier_uids, m.id);
    o["name"] = m.name;
    o["price_delta"] = number(m.price_delta);
    o["qty"] = m.qty;
    out.push_back(std::move(o));
  }
  return out;
}

Json build_order_lines_payload(const std::vector<pos::NewOrderItemInput>& lines, const MenuLookups& menu) {
  Json out = Json::array();
  for (const auto& line : lines) {
    // The menu's business wins over the line's own, and 1 is the last resort. A line with business
    // 2 whose menu item is mapped to 3 goes out as 3; with no mapping it stays 2, and with neither
    // it is 1.
    std::int64_t business = line.business_id.value_or(1);
    if (line.menu_item_id) {
      if (auto it = menu.item_businesses.find(*line.menu_item_id); it != menu.item_businesses.end()) {
        business = it->second;
      }
    }
    Json o = Json::object();
    o["business_id"] = business;
    o["course"] = or_null(line.course);
    o["line_note"] = or_null(line.line_note);
    o["menu_item_id"] = or_null(line.menu_item_id);
    o["modifiers"] = build_modifiers_payload(line.modifiers, menu.modifier_uids);
    o["name"] = line.name;
    o["qty"] = line.qty;
    o["service_type"] = line.service_type;
    o["station"] = line.station;
    o["uid"] = lookup(menu.item_uids, line.menu_item_id);
    o["unit_price"] = number(line.unit_price);
    out.push_back(std::move(o));
  }
  return out;
}

// The items come from the lines passed in, not from order.items, whereas subtotal and total are
// copied from the order and not summed from those lines.
std::string build_order_payload(const pos::Session& check, const pos::Order& order,
                                const std::vector<pos::NewOrderItemInput>& lines, std::string_view idempotency_key,
                                std::string_view day, const MenuLookups& menu) {
  Json inner = Json::object();
  inner["customer_note"] = or_null(order.customer_note);
  inner["items"] = build_order_lines_payload(lines, menu);
  inner["local_order_ref"] = order.local_order_ref;
  inner["subtotal"] = number(order.subtotal);
  inner["total"] = number(order.total);

  Json out = Json::object();
  out["campaign_id"] = or_null(order.campaign_id);
  out["campaign_name"] = or_null(order.campaign_name);
  out["created_at"] = order.created_at;
  // The same note also stands inside the nested order object; both copies are taken from the one
  // field.
  out["customer_note"] = or_null(order.customer_note);
  out["day"] = std::string(day);
  out["discount_total"] = number(order.discount_applied);
  out["discount_type"] = or_null(order.discount_type);
  out["idempotency_key"] = std::string(idempotency_key);
  out["local_session_id"] = check.local_id;
  out["order"] = std::move(inner);
  out["payment_status"] = or_null(order.payment_status);
  out["session_id"] = or_null(check.server_id);
  out["session_ref"] = session_ref(check);
  out["source"] = order.source;
  out["table_id"] = check.table_id;
  return to_text(out);
}

// Describes the order as it now stands, with the revision number supplied by the caller. Amounts
// are copied from the order and are not recomputed from the lines listed.
std::string build_order_update_payload(const pos::Order& order, std::int64_t rev, std::string_view idempotency_key,
                                       const MenuLookups& menu, OrderUpdateLines lines) {
  Json items = Json::array();
  for (const auto& line : order.items) {
    // Leaves at the first line, so the array stays empty and is not used further down.
    if (lines == OrderUpdateLines::omitted) break;
    // Voided lines are left out: an order of three lines with one void lists two items.
    if (line.status == "void") continue;
    Json o = Json::object();
    o["business_id"] = line.business_id;
    o["course"] = line.course;
    o["line_note"] = or_null(line.line_note);
    o["menu_item_id"] = or_null(line.menu_item_id);
    o["modifiers"] = build_modifiers_payload(line.modifiers, menu.modifier_uids);
    o["name"] = line.name_snapshot;
    o["qty"] = line.qty;
    o["service_type"] = line.service_type;
    o["station"] = line.station;
    o["uid"] = lookup(menu.item_uids, line.menu_item_id);
    o["unit_price"] = number(line.unit_price);
    items.push_back(std::move(o));
  }

  Json out = Json::object();
  out["card_amount"] = or_null(order.card_amount);
  out["cash_amount"] = or_null(order.cash_amount);
  out["customer_name"] = or_null(order.customer_name);
  out["customer_note"] = or_null(order.customer_note);
  // The discount, so that the subtotal less it is the total the cloud is told.
  out["discount_total"] = number(order.discount_applied);
  out["discount_type"] = or_null(order.discount_type);
  out["discount_value"] = number(order.discount_value);
  out["idempotency_key"] = std::string(idempotency_key);
  // Omitted lines drop the key altogether, which differs from an empty array: that is what a
  // listed update sends when every line is void or the order has none.
  if (lines == OrderUpdateLines::listed) out["items"] = std::move(items);
  out["meal_card_amount"] = or_null(order.meal_card_amount);
  out["meal_card_provider"] = or_null(order.meal_card_provider);
  out["order_local_id"] = order.local_id;
  out["payment_method"] = or_null(order.payment_method);
  out["rev"] = rev;
  out["subtotal"] = number(order.subtotal);
  out["total"] = number(order.total);
  return to_text(out);
}

// Combines two sources: the items and the delivery come from the sale input, the amounts, payment
// fields and references from the stored order.
std::string build_counter_order_payload(const pos::Order& order, const pos::CreateOrderInput& sale,
                                        std::string_view idempotency_key, const std::optional<pos::ArAccount>& account,
                                        const MenuLookups& menu) {
  Json inner = Json::object();
  inner["items"] = build_order_lines_payload(sale.items, menu);
  inner["local_order_ref"] = order.local_order_ref;
  inner["subtotal"] = number(order.subtotal);
  inner["total"] = number(order.total);

  Json out = Json::object();
  // Without an account the four ar_account keys are all null; with one, the phone can still be
  // null by itself.
  out["ar_account_id"] = account ? Json(account->local_id) : Json(nullptr);
  out["ar_account_name"] = account ? Json(account->name) : Json(nullptr);
  out["ar_account_phone"] = account ? or_null(account->phone) : Json(nullptr);
  out["ar_account_uid"] = account ? Json(account->uid) : Json(nullptr);
  out["campaign_id"] = or_null(order.campaign_id);
  out["campaign_name"] = or_null(order.campaign_name);
  out["card_amount"] = or_null(order.card_amount);
  out["cash_amount"] = or_null(order.cash_amount);
  out["created_at"] = order.created_at;
  out["customer_name"] = or_null(order.customer_name);
  // Taken from the order here and null when unset, unlike the table order payload, whose day is
  // passed in by the caller.
  out["day"] = or_null(order.day);
  out["delivery"] = delivery_payload(sale.delivery);
  out["discount_total"] = number(order.discount_applied);
  out["discount_type"] = or_null(order.discount_type);
  out["discount_value"] = number(order.discount_value);
  out["idempotency_key"] = std::string(idempotency_key);
  out["meal_card_amount"] = or_null(order.meal_card_amount);
  out["meal_card_provider"] = or_null(order.meal_card_provider);
  out["order"] = std::move(inner);
  out["payment_method"] = or_null(order.payment_method);
  out["payment_status"] = or_null(order.payment_status);
  out["queue_no"] = or_null(order.queue_no);
  out["source"] = order.source;
  return to_text(out);
}

// Reads the order count and the payment breakdown by the local session id, then hands them on. If
// either read fails, its error is returned and no text is built.
Result<std::string> build_session_close_payload(db::Db& db, const pos::Session& check,
                                                std::string_view idempotency_key) {
  const std::int64_t order_count = TRY(pos::session_order_count(db, check.local_id));
  const auto payments = TRY(pos::session_payment_breakdown(db, check.local_id));
  return session_close_payload_text(check, idempotency_key, order_count, payments);
}

// Works on values already in hand, so it cannot fail on a database read. A session without
// payments gets an empty payment_breakdown array.
std::string session_close_payload_text(const pos::Session& check, std::string_view idempotency_key,
                                       std::int64_t order_count,
                                       const std::vector<pos::PaymentBreakdownRow>& payments) {
  Json breakdown = Json::array();
  for (const auto& row : payments) {
    Json o = Json::object();
    o["amount"] = number(row.amount);
    o["meal_card_provider"] = or_null(row.meal_card_provider);
    o["method"] = row.method;
    breakdown.push_back(std::move(o));
  }

  Json out = Json::object();
  // What the cash rounding added to the total (negative when it took away): the payments add up to the
  // total with it.
  out["cash_rounding_diff"] = number(check.cash_rounding_diff);
  out["closed_at"] = or_null(check.closed_at);
  out["idempotency_key"] = std::string(idempotency_key);
  out["local_session_id"] = check.local_id;
  out["order_count"] = order_count;
  out["payment_breakdown"] = std::move(breakdown);
  out["service_charge"] = number(check.service_charge);
  out["session_ref"] = session_ref(check);
  out["subtotal"] = number(check.subtotal);
  out["total"] = number(check.total);
  return to_text(out);
}

}  // namespace morvika::printer
