/*
 * Turns the cloud's answer about a customer into the card the interface shows. customer_lookup
 * stops early when no cloud is configured, posts the phone, sorts out refusals and unreadable
 * answers, and hands a readable body to customer_card_from_body. That function builds the card
 * through the small readers above it, which put a default in place of a missing or mistyped
 * member, so one bad field costs that field and not the whole card.
 */
#include "pos/loyalty/customer_card.hpp"

#include <cstdint>
#include <optional>

#include "pos/sync/cloud_request.hpp"
#include "util/json_lenient.hpp"

namespace morvika::pos {
namespace {

// The fallback also replaces a value that is present but no exact integer: a quoted "3" as qty
// reads as 1, while a real 0 stays 0.
std::int64_t int_or(const Json& object, std::string_view name, std::int64_t fallback) {
  return json_exact_i64(json_member(object, name)).value_or(fallback);
}

std::optional<std::string> text_of(const Json& object, std::string_view name) {
  return json_opt_str(json_member(object, name));
}

bool bool_of(const Json& object, std::string_view name) {
  const Json* v = json_member(object, name);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

OJson text_or_null(const std::optional<std::string>& text) {
  return text ? OJson(*text) : OJson(nullptr);
}

// The elements of an array member; none when the member is missing or not an array.
const Json* array_of(const Json& object, std::string_view name) {
  const Json* v = json_member(object, name);
  return v != nullptr && v->is_array() ? v : nullptr;
}

OJson order_line(const Json& line) {
  auto menu_item_id = json_exact_i64(json_member(line, "menuItemId"));
  // Without a usable id the line carries null and not 0, which could be taken for an id.
  return OJson{{"menu_item_id", menu_item_id ? OJson(*menu_item_id) : OJson(nullptr)},
               {"name", text_of(line, "name").value_or("")},
               {"qty", int_or(line, "qty", 1)}};
}

OJson order_summary(const Json& order) {
  // Read apart from the integers because an amount may be whole or fractional: 120 and 120.5 both
  // pass, while a missing or quoted total gives 0.0.
  const Json* total = json_member(order, "total");
  OJson items = OJson::array();
  if (const Json* lines = array_of(order, "items")) {
    for (const Json& line : *lines) items.push_back(order_line(line));
  }
  return OJson{{"order_id", int_or(order, "orderId", 0)},
               {"order_no", int_or(order, "orderNo", 0)},
               {"total", total != nullptr && total->is_number() ? total->get<double>() : 0.0},
               {"created_at", text_of(order, "createdAt").value_or("")},
               {"items", std::move(items)}};
}

OJson customer_flags(const Json& flags) {
  return OJson{{"is_blacklisted", bool_of(flags, "isBlacklisted")},
               {"require_prepaid", bool_of(flags, "requirePrepaid")},
               {"failed_deliveries", int_or(flags, "failedDeliveries", 0)},
               {"note", text_or_null(text_of(flags, "note"))}};
}

}  // namespace

OJson customer_card_from_body(const Json& body, std::string_view phone) {
  OJson orders = OJson::array();
  if (const Json* list = array_of(body, "lastOrders")) {
    for (const Json& order : *list) orders.push_back(order_summary(order));
  }
  // Missing or null flags stay null on the card, whereas an empty flags object gives a full set:
  // false, false, 0 and a null note.
  const Json* flags = json_member(body, "flags");
  return OJson{{"phone", text_of(body, "phone").value_or(std::string(phone))},
               {"name", text_or_null(text_of(body, "name"))},
               {"order_count", int_or(body, "orderCount", 0)},
               {"last_orders", std::move(orders)},
               {"flags", flags != nullptr && !flags->is_null() ? customer_flags(*flags) : OJson(nullptr)}};
}

Result<OJson> customer_lookup(const config::Config& config, std::string_view phone, std::chrono::milliseconds timeout) {
  if (!config::is_cloud_configured(config))
    return fail("Çevrimdışı: müşteri kartı yalnızca çevrimiçiyken sorgulanabilir.");
  HttpResponse res = TRY(cloud_call_post(config, "/api/v1/pos/customer-lookup", OJson{{"phone", phone}},
                                         CloudRequestKind::lookup, timeout));
  if (!res.ok()) {
    // A refusal's body need not be JSON. An empty object stands in for it, so staff get the
    // general text below and not a parse error.
    Json body = parse_json(res.body).value_or(Json::object());
    return fail(cloud_error_text(body).value_or("Müşteri kartı sorgulanamadı."));
  }
  // An empty body is an empty card. A page that is not the cloud's (a captive portal) is no card at all: read
  // as an empty one, it would show a customer the cloud has flagged as a clean first-timer.
  auto body = parse_cloud_acceptance(res);
  if (!body) return fail("Müşteri kartı sorgulanamadı: {}", body.error().message());
  return customer_card_from_body(*body, phone);
}

}  // namespace morvika::pos
