// A point-of-sale store set up for the check and order paths, so that a test states only what it is
// about:
//
//   PosFixture pos;                                   // clock at test_instant(), empty store
//   pos.open_day();                                   // a business day opened this morning
//   auto tea = pos.menu_item({.id = 1, .name = "Çay", .price = 12, .vat_rate = 10});
//   auto check = pos.open_check(5);                    // table 5, made when missing
//   pos.login();                                      // a cashier at the till
//   auto order = pos.send_order(check, {pos.line(tea, 2)});   // through order_create, as the send command
//   auto direct = pos.insert_order(check, {.lines = {pos.line(tea, 1)}, .status = "void"});
//
// Checks are opened and orders sent through the store's own paths; `insert_order` writes rows directly,
// for states those paths do not make (a void order, a discount, a chosen time). Helpers throw on failure,
// which fails the test with the store's message; `send` answers the error instead.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/shared_db.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/records/order_lines.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::testing {

// Opening time of the fixture's business day: the morning of test_instant().
inline constexpr std::string_view kFixtureDayOpenedAt = "2025-03-07T06:00:00+00:00";

struct MenuItemRow {
  std::int64_t id = 0;
  std::string name;
  double price = 0;
  std::optional<double> vat_rate;
  std::int64_t business_id = 1;
  std::int64_t cost_cents = 0;
  bool is_available = true;
  std::optional<std::int64_t> daily_qty_limit;
  std::optional<std::string> uid;
  std::optional<std::string> allergens;
  bool no_solo_ticket = false;
  bool is_box_menu = false;
  std::optional<std::string> companions_json;
  std::optional<std::int64_t> category_id;
  std::int64_t rev = 1;
};

// An order written row by row: its lines "pending" and priced with order_line_total, the subtotal their
// round2 sum, the total the subtotal less the discount.
struct StoredOrder {
  std::vector<pos::NewOrderItemInput> lines;
  std::string status = "sent";
  double discount_applied = 0;
  std::string created_at = "2025-03-07T11:00:00+00:00";
  std::string source = "pos";
};

class PosFixture {
 public:
  PosFixture();

  db::SharedDb::Guard lock() { return store_.lock(); }
  TestStore& store() { return store_; }
  ScopedClock& clock() { return clock_; }

  // A business day opened at `opened_at`; returns its id.
  std::int64_t open_day(std::string_view opened_at = kFixtureDayOpenedAt);
  // An active member, logged in now; with it the PIN system is on. Returns its id.
  std::int64_t login(std::string_view name = "Elif", std::string_view role = "kasiyer");

  // A restaurant table (the cloud's id).
  void table(std::int64_t id, std::string_view table_no, std::int64_t tenant_id = 0);
  // A menu item; `line()` takes its name and price from here. Returns its id.
  std::int64_t menu_item(const MenuItemRow& row);
  // A live stock item; returns its id.
  std::int64_t stock_item(std::string_view name, std::int64_t unit_cost_cents, double qty_on_hand = 0);
  // One ingredient of a menu item.
  void recipe(std::int64_t menu_item_id, std::int64_t stock_item_id, double qty_per_unit);
  // A box-menu definition: the box includes the item up to `qty_limit` per box (none: no limit).
  void bundle(std::int64_t box_item_id, std::int64_t included_item_id, std::optional<std::int64_t> qty_limit,
              bool deleted = false);

  // An open check on the table (the table is made when missing), opened with session_open; returns its id.
  std::int64_t open_check(std::int64_t table_id = 1, std::int64_t guest_count = 2);

  // A line of a menu item made with menu_item(): its name, its price unless given.
  pos::NewOrderItemInput line(std::int64_t menu_item_id, std::int64_t qty = 1,
                              std::optional<double> unit_price = std::nullopt) const;
  // A free-text line without a menu item.
  static pos::NewOrderItemInput free_line(std::string_view name, double unit_price, std::int64_t qty = 1);

  // An order sent as the send-order command sends it: order_create in a transaction of its own (rolled back
  // on error), then the check's totals recomputed. A day must be open.
  Result<pos::OrderCreated> send(const pos::SendOrderInput& input,
                                 std::optional<std::string_view> request_key = std::nullopt);
  // The same for plain lines; answers the new order's id.
  std::int64_t send_order(std::int64_t check_id, std::vector<pos::NewOrderItemInput> lines);

  // An order of the check written directly (see StoredOrder); returns its id. The check's totals are not
  // recomputed.
  std::int64_t insert_order(std::int64_t check_id, const StoredOrder& order);
  // A counter sale written directly: no check, no table, source "counter", paid in cash.
  std::int64_t insert_counter_order(const StoredOrder& order);

 private:
  std::int64_t insert_order_rows(std::int64_t check_id, std::int64_t table_id, const StoredOrder& order);

  ScopedClock clock_;
  TestStore store_;
  std::map<std::int64_t, MenuItemRow> menu_;
  std::int64_t next_order_no_ = 1;
};

}  // namespace morvika::testing
