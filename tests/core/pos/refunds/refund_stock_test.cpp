#include "pos/refunds/refund_stock.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos/orders/line_stock.hpp"
#include "pos/stock/stock_items.hpp"
#include "support/check_fixture.hpp"
#include "support/stock_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kOrder = "order-uid-1";
constexpr std::string_view kAt = "2025-03-10T09:00:00+00:00";
constexpr std::int64_t kBorek = 7;

// One stock item (id 1, 10 on hand) of which an order sold 3 portions of Börek at 0.25 each and a partial
// "restock" refund already gave one portion back; another item (id 2) of another order.
class RefundStock : public ::testing::Test {
 protected:
  RefundStock() {
    flour = testing::insert_stock_item(*db, {.name = "Un", .qty = 10});
    other = testing::insert_stock_item(*db, {.name = "Süt", .qty = 5});
    testing::insert_menu_item(*db, kBorek, "Börek");
    testing::insert_recipe_row(*db, kBorek, flour, 0.25);
    order = testing::insert_order_row(
        *db, {.uid = std::string(kOrder), .items = {{.name = "Börek", .qty = 3, .menu_item_id = kBorek}}});
    EXPECT_TRUE(order_lines_sell(*db, order, kOrder));
    EXPECT_TRUE(refund_stock_disposition(*db, kOrder, {{kBorek, 1}}, "restock", false));
    book(other, -1, "sale", "another-order");
  }
  void book(std::int64_t item, double delta, std::string_view reason, std::string_view order) {
    ASSERT_TRUE(stock_movement_apply(*db, item, delta, reason, order, kAt));
  }
  std::vector<std::string> ledger_after_setup() {
    auto all = testing::ledger(*db);
    return {all.begin() + 3, all.end()};
  }

  // A refund of the order's portions that did not say what became of the goods.
  void refund_without_stock(std::string_view scope, std::int64_t portions) {
    ASSERT_TRUE(
        db->run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, reason, scope, lines_json) "
                "VALUES(?1, '2025-03-10', ?2, 1000, 'nakit', 'yenildi', ?3, ?4)",
                order, kAt, scope,
                fmt::format(R"([{{"name":"Börek","qty":{},"amount":10.0,"menu_item_id":{}}}])", portions, kBorek)));
  }

  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
  std::int64_t order = 0;
  std::int64_t flour = 0;
  std::int64_t other = 0;
};

TEST_F(RefundStock, FullRestockGivesBackOnlyWhatTheOrderStillHolds) {
  ASSERT_TRUE(refund_stock_disposition(*db, kOrder, {}, "restock", true));
  EXPECT_EQ(ledger_after_setup(), (std::vector<std::string>{"1 0.5 refund_restock"}));
  EXPECT_EQ(testing::stock_state(*db, flour), "Un 10 rev1 pos");
  // Nothing is left to give back.
  ASSERT_TRUE(refund_stock_disposition(*db, kOrder, {}, "restock", true));
  EXPECT_EQ(ledger_after_setup().size(), 1u);
}

// A portion refunded as eaten took nothing back, yet it is no longer the order's to give: what the order holds
// counts it, and after the rest is refunded as eaten too the order holds nothing.
TEST_F(RefundStock, ARefundWithoutStockEffectCountsInWhatTheOrderStillHolds) {
  refund_without_stock("partial", 1);
  EXPECT_EQ(order_stock_held(*db, kOrder).value(), (StockAmounts{{flour, 0.25}}));
  refund_without_stock("full", 0);
  EXPECT_EQ(order_stock_held(*db, kOrder).value(), StockAmounts{});
}

TEST_F(RefundStock, TheRestRestockedAfterAPortionRefundedAsEatenBringsBackOnlyTheRest) {
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "by line");
    refund_without_stock("partial", 1);
    ASSERT_TRUE(refund_stock_disposition(*db, kOrder, {{kBorek, 2}}, "restock", full));
    EXPECT_EQ(ledger_after_setup(), (std::vector<std::string>{"1 0.25 refund_restock"}));
    EXPECT_EQ(testing::stock_state(*db, flour), "Un 9.75 rev1 pos");
    ASSERT_TRUE(db->run("DELETE FROM refunds"));
    ASSERT_TRUE(db->run("DELETE FROM stock_movements WHERE local_id > 3"));
    ASSERT_TRUE(db->run("UPDATE stock_items SET qty_on_hand = 9.5 WHERE local_id = ?1", flour));
  }
}

TEST_F(RefundStock, WasteBooksThisRefundsRestockAsWasteAndLeavesTheLevel) {
  ASSERT_TRUE(refund_stock_disposition(*db, kOrder, {}, "waste", true));
  EXPECT_EQ(ledger_after_setup(), (std::vector<std::string>{"1 0.5 refund_restock", "1 -0.5 waste"}));
  EXPECT_EQ(testing::stock_state(*db, flour), "Un 9.5 rev1 pos");
  EXPECT_EQ(testing::stock_state(*db, other), "Süt 4 rev1 pos");
}

TEST_F(RefundStock, GoodsAnAmendmentWastedStayWastedThroughAFullRefund) {
  // One more portion was taken off the order before the close, already prepared: given back and wasted.
  book(flour, 0.25, "void", kOrder);
  book(flour, -0.25, "waste", kOrder);
  ASSERT_TRUE(refund_stock_disposition(*db, kOrder, {}, "restock", true));
  EXPECT_EQ(ledger_after_setup(), (std::vector<std::string>{"1 0.25 void", "1 -0.25 waste", "1 0.25 refund_restock"}));
  EXPECT_EQ(testing::stock_state(*db, flour), "Un 9.75 rev1 pos");
}

TEST_F(RefundStock, APartialRefundGivesBackWhatTheSaleTookNotTodaysRecipe) {
  // The recipe changed after the sale: more flour and some milk.
  ASSERT_TRUE(db->run("UPDATE recipes SET qty_per_unit = 0.4 WHERE menu_item_id = ?1", kBorek));
  testing::insert_recipe_row(*db, kBorek, other, 0.05);
  ASSERT_TRUE(refund_stock_disposition(*db, kOrder, {{kBorek, 1}, {std::nullopt, 4}}, "waste", false));
  EXPECT_EQ(ledger_after_setup(), (std::vector<std::string>{"1 0.25 refund_restock", "1 -0.25 waste"}));
  EXPECT_EQ(testing::stock_state(*db, flour), "Un 9.5 rev1 pos");
  // Never more than the order still holds: one portion is left, and a menu item it never sold gives nothing.
  ASSERT_TRUE(refund_stock_disposition(*db, kOrder, {{kBorek, 2}, {99, 1}}, "restock", false));
  EXPECT_EQ(ledger_after_setup().back(), "1 0.25 refund_restock");
  EXPECT_EQ(testing::stock_state(*db, flour), "Un 9.75 rev1 pos");
  EXPECT_EQ(testing::stock_state(*db, other), "Süt 4 rev1 pos");
}

TEST_F(RefundStock, ALineNamedByTheRefundGivesBackWhatThatLineTook) {
  // Two more portions on a line of their own, sold after the recipe took more flour.
  ASSERT_TRUE(db->run("UPDATE recipes SET qty_per_unit = 0.4 WHERE menu_item_id = ?1", kBorek));
  ASSERT_TRUE(db->run("INSERT INTO order_items(order_local_id, name_snapshot, qty, unit_price, line_total, status, "
                      "menu_item_id) VALUES(?1, 'Börek', 2, 10, 20, 'sent', ?2)",
                      order, kBorek));
  const std::int64_t later = db->last_insert_rowid();
  ASSERT_TRUE(order_line_sell(*db, kOrder, later, 2));
  const std::size_t before = ledger_after_setup().size();
  ASSERT_TRUE(refund_stock_disposition(*db, kOrder, {{kBorek, 1, later}}, "restock", false));
  const auto ledger = ledger_after_setup();
  ASSERT_EQ(ledger.size(), before + 1);
  EXPECT_EQ(ledger.back(), "1 0.4 refund_restock");
}

TEST_F(RefundStock, NoDispositionOrAnUnknownOneTouchesNothing) {
  for (std::string_view disposition : {"", "çöp", "Waste"}) {
    SCOPED_TRACE(disposition);
    ASSERT_TRUE(refund_stock_disposition(*db, kOrder, {{kBorek, 1}}, disposition, false));
    EXPECT_EQ(ledger_after_setup(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace morvika::pos
