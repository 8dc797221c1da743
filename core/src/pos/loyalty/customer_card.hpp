// The cloud's card of a customer, looked up by phone while taking an order: the name, the number and the
// last of the customer's orders, and the warnings (blacklisted, prepayment required, failed deliveries, a
// note). Online only; nothing of it is kept on the device.
#pragma once

#include <chrono>
#include <string_view>

#include "config/config.hpp"
#include "pos/loyalty/cloud_call.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// POST {api_base}/api/v1/pos/customer-lookup with {"phone": phone} and the card as the interface shows
// it. Not connected: "Çevrimdışı: müşteri kartı yalnızca çevrimiçiyken sorgulanabilir."; no answer: the
// transport error; a status outside 2xx: the answer's `error` text (cloud_error_text), else "Müşteri kartı
// sorgulanamadı."; a 2xx whose body is there but is not JSON (a captive portal's page): "Müşteri kartı
// sorgulanamadı: " and kCloudAnswerUnreadable. An empty body is an empty card.
Result<OJson> customer_lookup(const config::Config& config, std::string_view phone,
                              std::chrono::milliseconds timeout = kCloudCallTimeout);

// The card from the cloud's body (camelCase members), with `phone` as the fallback phone. Members of
// another type than expected take their defaults; integers count only as JSON integers within 64 bits.
// The answer's members, in order: phone, name, order_count, last_orders (order_id, order_no, total,
// created_at, items: menu_item_id, name, qty), flags (is_blacklisted, require_prepaid, failed_deliveries,
// note) or null.
OJson customer_card_from_body(const Json& body, std::string_view phone);

}  // namespace morvika::pos
