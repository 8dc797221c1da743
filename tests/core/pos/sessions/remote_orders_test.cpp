/*
 * Checks which cloud orders a table shows and how their stored lines are read. Rows go straight
 * into remote_orders, and remote_orders_open_for_table filters them by table, order status and
 * session status, then parses items_json into typed lines. The two kinds of bad data are treated
 * differently: unreadable lines leave the order listed without lines, while an unreadable column
 * fails the whole call.
 */
#include "pos/sessions/remote_orders.hpp"

#include <gtest/gtest.h>

#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

// The first line leaves out station, service type and uid to show the defaults; the second sets
// them and adds an unknown key, which must not hinder reading. 12.5 + 7.25 is the 19.75 that put
// stores as the total.
constexpr std::string_view kTwoLines =
    R"([{"name_snapshot":"Lahmacun","qty":2,"unit_price":6.25,"line_total":12.5,"modifiers":[{"n":"acı"},3]},)"
    R"({"name_snapshot":"Ayran","qty":1,"unit_price":7.25,"line_total":7.25,"station":"bar","service_type":"paket",)"
    R"("menu_item_uid":"u-ayran","line_note":null,"ignored":1}])";

class RemoteOrders : public ::testing::Test {
 protected:
  // The server id doubles as the order number, and its parity sets kds_prepared: order 31 is
  // prepared, order 30 is not.
  void put(std::int64_t server_id, std::int64_t table_id, std::string_view status, std::string_view items,
           std::string_view session_status = "open", std::string_view created_at = "2025-03-07T10:00:00+00:00") {
    auto db = store.lock();
    ASSERT_TRUE(
        db->run("INSERT INTO remote_orders(server_id, table_id, session_server_id, session_status, order_no, "
                "status, source, total, items_json, created_at, kds_prepared) "
                "VALUES(?1, ?2, 500, ?3, ?1, ?4, 'qr', 19.75, ?5, ?6, ?1 % 2)",
                server_id, table_id, session_status, status, items, created_at));
  }
  std::vector<std::int64_t> listed(std::int64_t table_id) {
    auto db = store.lock();
    auto orders = remote_orders_open_for_table(*db, table_id);
    EXPECT_TRUE(orders) << orders.error().chain();
    std::vector<std::int64_t> ids;
    for (const auto& o : *orders) ids.push_back(o.server_id);
    return ids;
  }

  testing::TestStore store;
};

// Order 30 is both inserted first and created two hours earlier, yet 20 comes first, so neither
// insertion nor time decides. Order 25 is new but drops out because its session is closed.
TEST_F(RemoteOrders, OnlyOpenOrdersOfTheTableInCloudIdOrder) {
  put(30, 4, "preparing", kTwoLines, "open", "2025-03-07T09:00:00+00:00");
  put(20, 4, "new", "[]", "open", "2025-03-07T11:00:00+00:00");
  put(10, 4, "pending_payment", "[]");
  put(11, 4, "awaiting_approval", "[]");
  put(12, 4, "cancelled", "[]");
  put(13, 4, "voided", "[]");
  put(25, 4, "new", "[]", "closed");
  put(5, 7, "new", "[]");
  EXPECT_EQ(listed(4), (std::vector<std::int64_t>{20, 30}));
  EXPECT_EQ(listed(7), (std::vector<std::int64_t>{5}));
  EXPECT_TRUE(listed(8).empty());
}

TEST_F(RemoteOrders, RowAndLinesAsTheCloudSentThem) {
  put(31, 4, "preparing", kTwoLines);
  auto db = store.lock();
  auto orders = remote_orders_open_for_table(*db, 4).value();
  ASSERT_EQ(orders.size(), 1u);
  const auto& o = orders[0];
  EXPECT_EQ(o.table_id, 4);
  EXPECT_EQ(o.session_server_id, 500);
  EXPECT_EQ(o.order_no, 31);
  EXPECT_EQ(o.source, "qr");
  EXPECT_DOUBLE_EQ(o.total, 19.75);
  EXPECT_TRUE(o.kds_prepared);
  EXPECT_EQ(o.created_at, "2025-03-07T10:00:00+00:00");
  EXPECT_FALSE(o.updated_at);
  ASSERT_EQ(o.items.size(), 2u);
  // A missing service type reads as dinein. Modifiers keep whatever JSON they hold, here an object
  // and a bare number.
  EXPECT_EQ(o.items[0].service_type, "dinein");
  EXPECT_EQ(o.items[0].modifiers, (std::vector<Json>{Json{{"n", "acı"}}, Json(3)}));
  EXPECT_EQ(o.items[1].service_type, "paket");
  EXPECT_TRUE(o.items[1].modifiers.empty());
  EXPECT_EQ(o.items[1].station, "bar");
  EXPECT_EQ(o.items[1].menu_item_uid, "u-ayran");
  EXPECT_FALSE(o.items[1].line_note);
}

// One bad line empties the whole list: in the third text the Ayran line is complete, but the Çay
// line lacks line_total and takes it along. A number sent as text and a repeated key are refused
// too.
TEST_F(RemoteOrders, LinesThatDoNotReadLeaveTheOrderWithoutLines) {
  const std::string_view stored[] = {
      "not json",
      R"({"name_snapshot":"Ayran","qty":1,"unit_price":7.25,"line_total":7.25})",
      R"([{"name_snapshot":"Ayran","qty":1,"unit_price":7.25,"line_total":7.25},)"
      R"({"name_snapshot":"Çay","qty":1,"unit_price":5})",
      R"([{"name_snapshot":"Ayran","qty":"1","unit_price":7.25,"line_total":7.25}])",
      R"([{"name_snapshot":"Ayran","qty":1,"qty":2,"unit_price":7.25,"line_total":7.25}])",
  };
  std::int64_t id = 100;
  for (auto text : stored) put(id++, 4, "new", text);
  auto db = store.lock();
  auto orders = remote_orders_open_for_table(*db, 4);
  ASSERT_TRUE(orders) << orders.error().chain();
  ASSERT_EQ(orders->size(), std::size(stored));
  // Ids were handed out from 100 in array order, so the difference finds the text that belongs to
  // the order.
  for (const auto& o : *orders) EXPECT_TRUE(o.items.empty()) << stored[o.server_id - 100];
}

TEST_F(RemoteOrders, ARowThatDoesNotReadFailsTheCall) {
  put(40, 4, "new", "[]");
  auto db = store.lock();
  ASSERT_TRUE(db->exec("UPDATE remote_orders SET order_no = NULL"));
  EXPECT_FALSE(remote_orders_open_for_table(*db, 4));
}

}  // namespace
}  // namespace morvika::pos
