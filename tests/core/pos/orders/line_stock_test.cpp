/*
 * Checks what order lines take from stock when sold and what comes back when they are returned or
 * refunded. Selling books each line's recipe as ledger movements under the order's uid and stores
 * the amounts per unit on the line. Returns work from those stored amounts, so a later recipe
 * change does not alter them. They are also limited by what the ledger still holds for the order.
 */
#include "pos/orders/line_stock.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos/stock/stock_items.hpp"
#include "support/check_fixture.hpp"
#include "support/pos_fixture.hpp"
#include "support/stock_fixture.hpp"

namespace morvika::pos {
namespace {

using testing::PosFixture;

class LineStock : public ::testing::Test {
 protected:
  // All stock starts at zero, so the amount on hand equals the sum of the movements and goes below
  // zero on a sale.
  LineStock() {
    coffee = pos.stock_item("Kahve", 0);
    bun = pos.stock_item("Ekmek", 0);
    cola = pos.stock_item("Şurup", 0);
    box = pos.stock_item("Kutu", 0);
    pos.menu_item({.id = 1, .name = "Latte", .price = 50, .uid = "u-latte"});
    pos.recipe(1, coffee, 0.2);
    pos.menu_item({.id = 2, .name = "Burger", .price = 80, .uid = "u-burger"});
    pos.recipe(2, bun, 1);
    pos.menu_item({.id = 3, .name = "Kola", .price = 30, .uid = "u-kola"});
    pos.recipe(3, cola, 0.25);
  }
  // The uid is built from the id, which lets a box name itself as its own companion; each box also
  // uses one piece of packaging.
  void box_menu(std::int64_t id, std::string_view companions) {
    pos.menu_item({.id = id,
                   .name = "Menü",
                   .price = 120,
                   .uid = fmt::format("u-box-{}", id),
                   .is_box_menu = true,
                   .companions_json = std::string(companions)});
    pos.recipe(id, box, 1);
  }
  // The lines sold as one order (uid "fixture-order-1"); answers the ledger.
  std::vector<std::string> sell(std::vector<NewOrderItemInput> lines) {
    order = pos.insert_counter_order({.lines = std::move(lines)});
    auto db = pos.lock();
    auto done = order_lines_sell(*db, order, kUid);
    EXPECT_TRUE(done) << done.error().chain();
    return testing::ledger(*db);
  }
  // Needs sell to have run first, since it sets the order. The line is counted from zero, and the
  // whole ledger is returned, not only the new rows.
  std::vector<std::string> give_back(std::int64_t line, std::int64_t qty) {
    auto db = pos.lock();
    auto given =
        order_line_stock_return(*db, kUid, testing::order_item_id(*db, order, static_cast<int>(line)), qty, "void");
    EXPECT_TRUE(given) << given.error().chain();
    return testing::ledger(*db);
  }
  // Both raises the coffee amount and adds an ingredient, so a return that read the current recipe
  // would show in either.
  void change_recipes() {
    auto db = pos.lock();
    ASSERT_TRUE(db->run("UPDATE recipes SET qty_per_unit = 0.3 WHERE menu_item_id = 1"));
    testing::insert_recipe_row(*db, 1, cola, 0.05);
  }
  static std::string row(std::int64_t item, double delta, std::string_view reason = "sale") {
    return fmt::format("{} {} {}", item, delta, reason);
  }

  static constexpr std::string_view kUid = "fixture-order-1";
  PosFixture pos;
  std::int64_t order = 0;
  std::int64_t coffee = 0, bun = 0, cola = 0, box = 0;
};

TEST_F(LineStock, SoldLinesBookTheirRecipesAndKeepThem) {
  // No menu item has id 77, so this line books nothing and stores an empty list.
  NewOrderItemInput unknown = PosFixture::free_line("Eski", 10);
  unknown.menu_item_id = 77;
  // Only the first line moves stock, 2 × 0.2 = 0.4: the others have no menu item, a quantity of
  // zero or an unknown item.
  EXPECT_EQ(sell({pos.line(1, 2), PosFixture::free_line("Su", 5, 5), pos.line(2, 0), unknown}),
            (std::vector<std::string>{row(coffee, -0.4)}));
  auto db = pos.lock();
  EXPECT_EQ(testing::text(*db, "SELECT ref_order_uid FROM stock_movements"), kUid);
  EXPECT_EQ(testing::stock_state(*db, coffee), "Kahve -0.4 rev1 pos");
  // The amount is kept per unit, 0.2, and not as the 0.4 the line took.
  EXPECT_EQ(testing::text(*db, "SELECT stock_use_json FROM order_items WHERE menu_item_id = 1"),
            fmt::format("[[{},0.2]]", coffee));
  EXPECT_EQ(testing::text(*db, "SELECT stock_use_json FROM order_items WHERE menu_item_id = 77"), "[]");
}

TEST_F(LineStock, ALineGivesBackWhatItsSaleTookWhateverTheRecipeSaysNow) {
  // The latte line takes 3 × 0.2 = 0.6. One unit gives back 0.2, a request for five gives only the
  // remaining 0.4, and the last adds no row: two sale rows and two returns make four.
  sell({pos.line(1, 3), pos.line(3, 1)});
  change_recipes();
  EXPECT_EQ(give_back(0, 1).back(), row(coffee, 0.2, "void"));
  // Never more than the order still holds of an item: what is left comes back, and then nothing.
  EXPECT_EQ(give_back(0, 5).size(), 4u);
  EXPECT_EQ(give_back(0, 1).size(), 4u);
  auto db = pos.lock();
  EXPECT_EQ(testing::stock_state(*db, coffee), "Kahve 0 rev1 pos");
  // Returning the latte line leaves the cola of the other line alone.
  EXPECT_EQ(testing::stock_state(*db, cola), "Şurup -0.25 rev1 pos");
}

TEST_F(LineStock, ARefundedMenuItemGivesBackWhatItsLinesTookOnAverage) {
  sell({pos.line(1, 1)});
  change_recipes();
  auto db = pos.lock();
  // A second line of the same item, sold after the recipe changed.
  ASSERT_TRUE(
      db->run("INSERT INTO order_items(order_local_id, menu_item_id, name_snapshot, qty, unit_price, line_total, "
              "stock_use_json) VALUES(?1, 1, 'Latte', 1, 50, 50, ?2)",
              order, fmt::format("[[{},0.3],[{},0.05]]", coffee, cola)));
  // The line above was inserted directly, so its movements are booked by hand to make the ledger
  // agree with it.
  ASSERT_TRUE(stock_movement_apply(*db, coffee, -0.3, "sale", kUid, "2025-03-07T11:05:00+00:00"));
  ASSERT_TRUE(stock_movement_apply(*db, cola, -0.05, "sale", kUid, "2025-03-07T11:05:00+00:00"));
  for (int refund = 0; refund < 2; ++refund) {
    auto given = order_menu_item_stock_return(*db, kUid, 1, 1, "refund_restock");
    ASSERT_TRUE(given) << given.error().chain();
    // The two lines hold 0.2 + 0.3 coffee and 0.05 syrup for two units, so one unit is 0.25 and
    // 0.025. Two refunds use up exactly what the order holds.
    EXPECT_EQ(given.value(), (StockAmounts{{coffee, 0.25}, {cola, 0.025}}));
  }
  EXPECT_EQ(order_stock_held(*db, kUid).value(), StockAmounts{});
  // An item the order never contained gives back nothing and is not an error.
  EXPECT_EQ(order_menu_item_stock_return(*db, kUid, 2, 1, "refund_restock").value(), StockAmounts{});
}

TEST_F(LineStock, ABoxMenuBooksItsCompanionsThenItself) {
  box_menu(10, R"([{"menu_item_uid":"u-burger","qty":1},{"menu_item_uid":"u-kola","qty":2},)"
               R"({"menu_item_uid":"u-gone","qty":1},{"menu_item_uid":"u-latte","qty":0},)"
               R"({"menu_item_uid":"u-latte","qty":-1}])");
  // Two boxes take 2 × 1 buns, 2 × 2 × 0.25 = 1 syrup and 2 boxes. An unknown uid and quantities
  // of zero or below are passed over without failing the sale.
  EXPECT_EQ(sell({pos.line(10, 2)}), (std::vector<std::string>{row(bun, -2), row(cola, -1), row(box, -2)}));
  EXPECT_EQ(give_back(0, 1), (std::vector<std::string>{row(bun, -2), row(cola, -1), row(box, -2), row(bun, 1, "void"),
                                                       row(cola, 0.5, "void"), row(box, 1, "void")}));
}

TEST_F(LineStock, UnreadableCompanionsCountAsNone) {
  // Not JSON at all: the sale still goes through and books only the box's own recipe.
  box_menu(10, "kola ve burger");
  EXPECT_EQ(sell({pos.line(10, 1)}), (std::vector<std::string>{row(box, -1)}));
}

TEST_F(LineStock, ABoxThatIncludesItselfStopsAfterSixLevels) {
  // The box itself is the first level, so the limit of six gives six rows of one box each and ends
  // the recursion.
  box_menu(10, R"([{"menu_item_uid":"u-box-10","qty":1}])");
  EXPECT_EQ(sell({pos.line(10, 1)}), std::vector<std::string>(6, row(box, -1)));
  // Given back as one movement of what the six levels took.
  EXPECT_EQ(give_back(0, 1).back(), row(box, 6, "void"));
}

}  // namespace
}  // namespace morvika::pos
