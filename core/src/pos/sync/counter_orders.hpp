// Orders placed in the cloud for the counter (a waiter's handheld, for one): the terminal pulls them, prints
// a counter slip for each and tells the cloud which ones it printed. The records are read strictly: a
// member given twice, a missing required member or a value of the wrong JSON type makes the whole order
// unreadable (integers only as JSON integers, prices only as texts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "util/http.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Orders asked for per pull.
inline constexpr int kCounterOrderPullLimit = 25;

struct CounterOrderItem {
  std::optional<std::int64_t> menu_item_id;
  std::string name_snapshot;
  std::int64_t qty = 0;
  std::string unit_price;  // a decimal number as text, or empty
  std::string line_total;  // a decimal number as text
  std::optional<std::string> line_note;

  static constexpr std::string_view kRecordName = "CounterOrderItem";
  template <class V>
  static void fields(V& v) {
    v.optional("menu_item_id", &CounterOrderItem::menu_item_id);
    v.required("name_snapshot", &CounterOrderItem::name_snapshot);
    v.required("qty", &CounterOrderItem::qty);
    v.defaulted("unit_price", &CounterOrderItem::unit_price, std::string());
    v.required("line_total", &CounterOrderItem::line_total);
    v.optional("line_note", &CounterOrderItem::line_note);
  }
  friend bool operator==(const CounterOrderItem&, const CounterOrderItem&) = default;
};

struct CounterOrder {
  std::int64_t id = 0;
  std::int64_t order_no = 0;
  std::string total;           // a decimal number as text
  std::string discount_total;  // a decimal number as text, or empty
  std::optional<std::string> note;
  std::optional<std::string> created_at;
  std::vector<CounterOrderItem> items;

  static constexpr std::string_view kRecordName = "CounterOrder";
  template <class V>
  static void fields(V& v) {
    v.required("id", &CounterOrder::id);
    v.required("order_no", &CounterOrder::order_no);
    v.required("total", &CounterOrder::total);
    v.defaulted("discount_total", &CounterOrder::discount_total, std::string());
    v.optional("note", &CounterOrder::note);
    v.optional("created_at", &CounterOrder::created_at);
    v.required("items", &CounterOrder::items);
  }
  friend bool operator==(const CounterOrder&, const CounterOrder&) = default;
};

// One line from a value that keeps every member as written (parse_json_document), so that a member given
// twice is refused; an object, or an array of the values in declared order (at least the first five).
Result<CounterOrderItem> read_counter_order_item(const OJson& value);
// One order likewise; the array form needs all seven values.
Result<CounterOrder> read_counter_order(const OJson& value);

// GET {api_base}/api/v1/pos/counter-orders/pull?limit=25. A 404 is no orders; another status outside 2xx
// is "tezgah siparisleri cekilemedi: HTTP {status}"; a body that is not JSON is an error. An order that
// cannot be read is logged ("tezgah siparisi cozulemedi, atlandi: {}") and left out.
Result<std::vector<CounterOrder>> fetch_counter_orders(const config::Config& config, HttpClient& client);

// POST {api_base}/api/v1/pos/counter-orders/ack with {"ids":[…]} in the order given. 2xx and 404 are
// success, except a 2xx whose body is there but is not JSON (kCloudAnswerUnreadable: a captive portal's page);
// another status is "tezgah siparisi ack edilemedi: HTTP {status}".
Status ack_counter_orders(const config::Config& config, const std::vector<std::int64_t>& ids, HttpClient& client);

}  // namespace morvika::pos
