/*
 * Tests the manual changes to stock items: create, update, delete and the stock count. A change of
 * level goes into the item and, as a difference with a reason, into the ledger of movements, while
 * changed items are queued at their latest revision. The tests therefore check the item, the
 * ledger and the queue side by side. Items inserted directly by the test helper book no movement,
 * so the ledger holds only what the tested calls did.
 */
#include "pos/stock/stock_edit.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/pos/stock/stock_store_test.hpp"
#include "pos/stock/stock_items.hpp"
#include "support/staff_fixture.hpp"
#include "support/stock_fixture.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

using testing::insert_stock_item;
using testing::ledger;
using testing::queued;
using testing::stock_state;
using Strings = std::vector<std::string>;

// Leaves sku, cost and threshold at their defaults, which matters for updates: a field not set
// here is cleared on the item, not kept.
StockItemInput input(std::string name, double qty, std::string unit = "adet") {
  StockItemInput in;
  in.name = std::move(name);
  in.qty_on_hand = qty;
  in.unit = std::move(unit);
  return in;
}

class StockEdit : public testing_stock::StockStoreTest {
 protected:
  // Returns either the result lines as JSON or the error text, so that successful and refused
  // counts can be compared the same way.
  std::string count(std::vector<CountLine> lines) {
    auto r = stock_count_finalize(*db, lines);
    return r ? to_text(JsonValue<std::vector<CountResultLine>>::write(*r)) : r.error().chain();
  }
};

TEST_F(StockEdit, CreateNormalisesTheInputAndBooksTheOpeningStock) {
  // A quantity rounded to two decimals would lose the last digit of 2.005. The name is trimmed,
  // and the blank unit falls back to 'adet'.
  StockItemInput in = input("  Un  ", 2.005, "  ");  // grams of a kilo are kept
  in.sku = "  ";
  // A negative cost is not refused but stored as 0, while the blank sku above becomes no sku at
  // all.
  in.unit_cost_cents = -5;
  in.low_threshold = 1.234;
  auto un = stock_item_create(*db, in).value();
  EXPECT_EQ(un.name, "Un");
  EXPECT_EQ(un.unit, "adet");
  EXPECT_EQ(un.qty_on_hand, 2.005);
  EXPECT_EQ(un.sku, std::nullopt);
  EXPECT_EQ(un.unit_cost_cents, 0);
  EXPECT_EQ(un.low_threshold, 1.234);
  EXPECT_EQ(un.rev, 1);
  EXPECT_EQ(un.source, "pos");
  EXPECT_EQ(un.updated_at, "2025-03-07T11:05:00+00:00");

  StockItemInput su = input("Su", 0, "şişe");
  su.sku = " SU-1 ";
  auto created = stock_item_create(*db, su).value();
  EXPECT_EQ(created.sku, "SU-1");
  EXPECT_EQ(created.unit, "şişe");
  EXPECT_EQ(ledger(*db), Strings{"1 2.005 opening"});  // no movement for a quantity of 0
  EXPECT_EQ(queued(*db), (Strings{"stock_item#1 1", "stock_item#2 1"}));

  EXPECT_EQ(stock_item_create(*db, input(" \t ", 5)).error().chain(), "stok kalemi adi bos olamaz");
  // The size check must hold for values far out as well as for 1000000001, which is just past the
  // bound of one billion.
  EXPECT_EQ(stock_item_create(*db, input("Dev", 1.7e307)).error().chain(), "miktar çok büyük: 1.7e+307");
  EXPECT_EQ(stock_item_create(*db, input("Dev", 1e9 + 1)).error().chain(), "miktar çok büyük: 1000000001");
  // Only Un and Su exist: the refused inputs left no row behind.
  EXPECT_EQ(testing::count(*db, "SELECT COUNT(*) FROM stock_items"), 2);
}

TEST_F(StockEdit, UpdateReplacesEveryFieldAndBooksTheDifference) {
  std::int64_t un = insert_stock_item(*db, {"Un", 10, 2, 300, "kg"});
  // The new level is 7.5 against 10 before, so the movement booked is -2.5. The input has no
  // threshold or cost, so the 2 and the 300 are dropped.
  auto edited = stock_item_update(*db, un, input("Un", 7.5, "kg")).value();
  EXPECT_EQ(edited.qty_on_hand, 7.5);
  EXPECT_EQ(edited.low_threshold, std::nullopt);  // absent in the input: cleared
  EXPECT_EQ(edited.unit_cost_cents, 0);
  EXPECT_EQ(edited.rev, 2);
  EXPECT_EQ(ledger(*db), Strings{"1 -2.5 manual_edit"});

  EXPECT_EQ(stock_item_update(*db, un, input("Beyaz un", 7.5, "kg")).value().rev, 3);
  EXPECT_EQ(ledger(*db).size(), 1u);  // the name alone moves no stock
  // Two edits leave a single queue entry, which carries the revision of the later one.
  EXPECT_EQ(queued(*db), Strings{"stock_item#1 3"});

  EXPECT_EQ(stock_item_update(*db, 9, input("Yok", 1)).error().chain(), "stok kalemi bulunamadi: 9");
  ASSERT_TRUE(stock_item_delete(*db, un));
  // A deleted item still has its row but is treated like an id that never existed, for an update
  // and for a second delete alike.
  EXPECT_EQ(stock_item_update(*db, un, input("Un", 1)).error().chain(), "stok kalemi bulunamadi: 1");
  EXPECT_EQ(stock_item_delete(*db, un).error().chain(), "stok kalemi bulunamadi: 1");
}

// Levels that sales left with grams in them: a count leaves each at what was counted, an edit at what was
// typed, and each books exactly the difference, so that every item's movements add up to its level.
TEST_F(StockEdit, ACountAndAnEditLeaveTheLevelAtWhatWasEnteredAndBookTheExactDifference) {
  std::int64_t kahve = insert_stock_item(*db, {"Kahve", 1.846, std::nullopt, 80000, "kg"});
  std::int64_t sut = insert_stock_item(*db, {"Süt", 12, std::nullopt, 0, "lt"});
  std::int64_t kiyma = insert_stock_item(*db, {"Kıyma", 10.005, std::nullopt, 0, "kg"});
  // Süt is counted without a reason, and its 12.345 must be stored with all three decimals; the
  // difference to book is 0.345.
  auto counted = stock_count_finalize(*db, {{kahve, 1.84, "waste"}, {sut, 12.345, ""}});
  ASSERT_TRUE(counted) << counted.error().chain();
  EXPECT_EQ((*counted)[0].counted_qty, 1.84);
  // The difference of two doubles is not exactly -0.006, hence the tolerance. The level itself is
  // stored as entered and can be compared exactly.
  EXPECT_NEAR((*counted)[0].diff, -0.006, 1e-12);
  EXPECT_EQ((*counted)[0].waste_cents, 480);  // 6 g of a coffee at 800.00 a kilo
  ASSERT_TRUE(stock_item_update(*db, kiyma, input("Kıyma", 15, "kg")));
  struct Case {
    std::int64_t item;
    double before;
    double level;
  } cases[] = {{kahve, 1.846, 1.84}, {sut, 12, 12.345}, {kiyma, 10.005, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(stock_item_get(*db, c.item).value().qty_on_hand, c.level);
    auto moved = db->query_value<double>("SELECT SUM(delta) FROM stock_movements WHERE stock_item_id = ?1", c.item);
    // The outer value is missing if the query fails and the inner one if the sum is NULL, as it is
    // for an item without movements. Both must be ruled out before the sum is read.
    ASSERT_TRUE(moved && *moved);
    EXPECT_NEAR(**moved, c.level - c.before, 1e-12);
  }
}

TEST_F(StockEdit, DeleteTakesTheItemOutOfEveryRecipe) {
  std::int64_t un = insert_stock_item(*db, {"Un", 4});
  std::int64_t tuz = insert_stock_item(*db, {"Tuz", 1});
  testing::insert_recipe_row(*db, 10, un, 0.2);
  testing::insert_recipe_row(*db, 11, un, 0.3);
  testing::insert_recipe_row(*db, 11, tuz, 0.01);
  testing::insert_recipe_row(*db, 12, un, 0.5, true);  // already removed: left alone
  // The recipe rows have the ids 1 to 4 in the order above. Rows 1 and 2 name un and are live, so
  // they are removed with it; row 3 names tuz and stays.
  ASSERT_TRUE(stock_item_delete(*db, un));
  EXPECT_EQ(stock_state(*db, un), "Un 4 rev2 pos deleted");
  EXPECT_EQ(testing::recipe_state(*db, 11), (Strings{"1 0.3 rev2 -", "2 0.01 rev1"}));
  EXPECT_EQ(testing::recipe_state(*db, 12), Strings{"1 0.5 rev1 -"});
  // The item is queued ahead of the recipe lines that its deletion removed.
  EXPECT_EQ(queued(*db), (Strings{"stock_item#1 2", "recipe#1 2", "recipe#2 2"}));
  auto rows = testing::outbox(*db);
  EXPECT_NE(rows[0].payload_json.find(R"("deleted":true)"), std::string::npos);
  // Deleting books no movement, even though the item still had a level of 4.
  EXPECT_TRUE(ledger(*db).empty());
}

TEST_F(StockEdit, CountBooksEachDifferenceAndValuesTheShortfall) {
  std::int64_t a = insert_stock_item(*db, {"Peynir", 10, std::nullopt, 250});
  std::int64_t b = insert_stock_item(*db, {"Zeytin", 3});
  std::int64_t c = insert_stock_item(*db, {"Bal", 1.5, std::nullopt, 999});
  std::int64_t d = insert_stock_item(*db, {"Kaymak", 2});
  // Item 99 does not exist and is left out of the result without an error. Peynir is short by 2 at
  // a cost of 250, which gives 500. Bal has a surplus and so no waste, and the shortfall of Kaymak
  // is worth 0 because the item has no cost.
  EXPECT_EQ(count({{a, 8, "WASTE"}, {99, 1, "waste"}, {b, 3, "waste"}, {c, 2, "loss"}, {d, 0.5, "breakage"}}),
            R"([{"stock_item_id":1,"system_qty":10.0,"counted_qty":8.0,"diff":-2.0,"waste_cents":500},)"
            R"({"stock_item_id":2,"system_qty":3.0,"counted_qty":3.0,"diff":0.0,"waste_cents":0},)"
            R"({"stock_item_id":3,"system_qty":1.5,"counted_qty":2.0,"diff":0.5,"waste_cents":0},)"
            R"({"stock_item_id":4,"system_qty":2.0,"counted_qty":0.5,"diff":-1.5,"waste_cents":0}])");
  // 'WASTE' in capitals is not taken as a reason and becomes count_adjustment, though the
  // shortfall was still valued. Zeytin matched its level and books nothing.
  EXPECT_EQ(ledger(*db), (Strings{"1 -2 count_adjustment", "3 0.5 loss", "4 -1.5 breakage"}));
  EXPECT_EQ(count({}), "[]");
}

TEST_F(StockEdit, ARefusedValueBooksNoLineAndARefusedAdjustmentKeepsTheLinesBefore) {
  std::int64_t a = insert_stock_item(*db, {"Peynir", 10});
  std::int64_t b = insert_stock_item(*db, {"Zeytin", 3});
  std::int64_t c = insert_stock_item(*db, {"Bal", -5});
  // The valid first line is not booked either: the counted values are all checked before the first
  // movement is written.
  EXPECT_EQ(count({{a, 9, "waste"}, {b, -1, "waste"}, {a, 1, "waste"}}), "sayilan miktar gecersiz (negatif/NaN): 2");
  EXPECT_EQ(count({{a, 9, "waste"}, {b, std::numeric_limits<double>::infinity(), ""}}),
            "sayilan miktar gecersiz (negatif/NaN): 2");
  EXPECT_EQ(count({{a, 9, "waste"}, {b, 2e9, ""}}), "miktar çok büyük: 2000000000");
  EXPECT_TRUE(ledger(*db).empty());
  // A counted value within the bound whose difference the adjustment refuses stops the count there.
  EXPECT_EQ(count({{a, 9, "waste"}, {c, 1e9, ""}, {b, 1, ""}}), "gecersiz stok farki: 1000000005");
  // Bal stands at -5, so a count of 1000000000 means a difference of 1000000005, which is too
  // large. Peynir was already booked and stays at 9, while Zeytin after it is not reached: a count
  // is not undone as a whole.
  EXPECT_EQ(ledger(*db), Strings{"1 -1 waste"});
  EXPECT_EQ(stock_state(*db, a), "Peynir 9 rev2 pos");
}

TEST_F(StockEdit, ACountOfAnEmptyShelfLandsOnZero) {
  std::int64_t a = insert_stock_item(*db, {"Safran", 0.126, std::nullopt, 1000});
  std::int64_t b = insert_stock_item(*db, {"Vanilya", -2.004});
  // The count of -0.0 must come out as 0.0, without the sign. Safran is short by 0.126 at a cost
  // of 1000, which gives 126 even without a reason; Vanilya rises from below zero and has no
  // waste.
  EXPECT_EQ(count({{a, 0, ""}, {b, -0.0, ""}}),
            R"([{"stock_item_id":1,"system_qty":0.126,"counted_qty":0.0,"diff":-0.126,"waste_cents":126},)"
            R"({"stock_item_id":2,"system_qty":-2.004,"counted_qty":0.0,"diff":2.004,"waste_cents":0}])");
  EXPECT_EQ(stock_state(*db, a), "Safran 0 rev2 pos");
  EXPECT_EQ(stock_state(*db, b), "Vanilya 0 rev2 pos");
  EXPECT_EQ(ledger(*db), (Strings{"1 -0.126 count_adjustment", "2 2.004 count_adjustment"}));
}

}  // namespace
}  // namespace morvika::pos
