/*
 * Tests the replacement of a menu item's whole recipe and the reading of its lines. A replace
 * marks the live lines removed, then revives or adds the lines it was given and queues the rows,
 * and a failure on the way leaves everything as it was. Results are compared as the live lines in
 * JSON, as stored rows with their revision and removal mark, and as outbox entries. Ids count up
 * from 1, so the order of the inserts fixes what the literal ids refer to.
 */
#include "pos/stock/recipes.hpp"

#include <gtest/gtest.h>

#include "core/pos/stock/stock_store_test.hpp"
#include "support/staff_fixture.hpp"
#include "support/stock_fixture.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

using testing::insert_recipe_row;
using testing::queued;
using testing::recipe_state;
using Strings = std::vector<std::string>;

constexpr std::string_view kNow = "2025-03-07T11:05:00+00:00";

class Recipes : public testing_stock::StockStoreTest {
 protected:
  // Comparing the JSON text checks the order of the lines, the field names and the number form in
  // one go.
  std::string lines(std::int64_t menu_item_id) {
    return to_text(JsonValue<std::vector<RecipeLine>>::write(recipe_lines_get(*db, menu_item_id).value()));
  }
};

TEST_F(Recipes, ReplaceRemovesThenRevivesSoAKeptLineGainsTwoRevisions) {
  testing::insert_menu_item(*db, 5, "Lahmacun");
  for (int i = 1; i <= 8; ++i) testing::insert_stock_item(*db, {"Malzeme " + std::to_string(i), 1});
  insert_recipe_row(*db, 5, 1, 1.0);        // A
  insert_recipe_row(*db, 5, 3, 3.0);        // C
  insert_recipe_row(*db, 5, 4, 9.0, true);  // removed long ago
  insert_recipe_row(*db, 6, 1, 7.0);        // another menu item
  // Stock item 1 goes from rev 1 to 2 when it is removed and to 3 when it is revived with quantity
  // 2. Stock item 3 is not in the list and stays removed at rev 2. Quantities of 0 or below add no
  // line, so items 2 and 7 get no row.
  ASSERT_TRUE(recipe_replace(*db, 5, {{1, 2.0}, {2, 0}, {7, -1}}, kNow));
  EXPECT_EQ(recipe_state(*db, 5), (Strings{"1 2 rev3", "3 3 rev2 -", "4 9 rev1 -"}));
  EXPECT_EQ(lines(5), R"([{"stock_item_id":1,"qty_per_unit":2.0}])");
  // The long removed row for stock item 4 is queued as well, at its unchanged rev 1.
  EXPECT_EQ(queued(*db), (Strings{"recipe#1 3", "recipe#2 2", "recipe#3 1"}));
  EXPECT_EQ(recipe_state(*db, 6), Strings{"1 7 rev1"});

  // The same lines again: every live line gains two more; a repeated stock item takes its last quantity.
  ASSERT_TRUE(recipe_replace(*db, 5, {{1, 1.0}, {8, 0.25}, {1, 4.0}}, kNow));
  // Stock item 1 goes from rev 3 to 4 on removal, to 5 with quantity 1 and to 6 with quantity 4.
  // Rows that were already removed gain no revision.
  EXPECT_EQ(recipe_state(*db, 5), (Strings{"1 4 rev6", "3 3 rev2 -", "4 9 rev1 -", "8 0.25 rev1"}));
  EXPECT_EQ(lines(5), R"([{"stock_item_id":1,"qty_per_unit":4.0},{"stock_item_id":8,"qty_per_unit":0.25}])");

  // An empty list is accepted and clears the recipe; the rows stay in the table, marked removed.
  ASSERT_TRUE(recipe_replace(*db, 5, {}, kNow));
  EXPECT_EQ(lines(5), "[]");
  EXPECT_EQ(recipe_state(*db, 5), (Strings{"1 4 rev7 -", "3 3 rev2 -", "4 9 rev1 -", "8 0.25 rev2 -"}));
}

TEST_F(Recipes, PayloadCarriesTheUidsOfBothEndsWhereKnown) {
  testing::insert_menu_item(*db, 5, "Lahmacun", "menu-uid-5");
  std::int64_t un = testing::insert_stock_item(*db, {"Un", 1});
  std::int64_t tuz = testing::insert_stock_item(*db, {"Tuz", 1});
  // Without a uid the item can still be used in a recipe, and the payload then has to carry null
  // for it.
  ASSERT_TRUE(db->run("UPDATE stock_items SET uid = NULL WHERE local_id = ?1", tuz));
  // Every end must exist: a stock item or a menu item that names nothing refuses the whole recipe.
  EXPECT_EQ(recipe_replace(*db, 5, {{un, 0.12}, {404, 1}}, kNow).error().chain(), "stok kalemi bulunamadi: 404");
  EXPECT_EQ(recipe_replace(*db, 404, {{un, 0.12}}, kNow).error().chain(), "urun bulunamadi: 404");
  // The line for un was valid in both refused calls, yet it may not be queued on its own.
  EXPECT_TRUE(testing::outbox(*db).empty());
  ASSERT_TRUE(recipe_replace(*db, 5, {{un, 0.12}, {tuz, 1}}, kNow));
  auto rows = testing::outbox(*db);
  ASSERT_EQ(rows.size(), 2u);
  std::string stock_uid = testing::text(*db, "SELECT uid FROM stock_items WHERE local_id = 1");
  std::string uid = testing::text(*db, "SELECT uid FROM recipes WHERE local_id = 1");
  EXPECT_EQ(rows[0].operation, "recipe.upsert");
  // The outbox key starts with 'recipe:', while the key inside the payload is just the uid and the
  // revision.
  EXPECT_EQ(rows[0].idempotency_key, "recipe:" + uid + ":1") << "the row's key names its kind";
  EXPECT_EQ(rows[0].payload_json,
            R"({"data":{"menu_item_id":5,"menu_item_uid":"menu-uid-5","qty_per_unit":0.12,"stock_item_id":1,)"
            R"("stock_item_uid":")" +
                stock_uid + R"("},"deleted":false,"idempotency_key":")" + uid + R"(:1","rev":1,"uid":")" + uid +
                R"(","updated_at":"2025-03-07T11:05:00+00:00"})");
  EXPECT_NE(rows[1].payload_json.find(R"("stock_item_id":2,"stock_item_uid":null)"), std::string::npos);
}

TEST_F(Recipes, AFailedQueueWriteLeavesTheRecipeAsItWas) {
  testing::insert_menu_item(*db, 5, "Lahmacun");
  for (const char* name : {"Un", "Tuz"}) testing::insert_stock_item(*db, {name, 1});
  insert_recipe_row(*db, 5, 1, 1.0);
  ASSERT_TRUE(db->exec("UPDATE recipes SET uid = NULL"));
  // The recipe row has no uid, so the replace has to write one, and the trigger makes exactly that
  // update fail.
  ASSERT_TRUE(
      db->exec("CREATE TEMP TRIGGER uid_kilitli BEFORE UPDATE OF uid ON recipes "
               "BEGIN SELECT RAISE(ABORT, 'uid kilitli'); END"));
  EXPECT_EQ(recipe_replace(*db, 5, {{1, 2.0}, {2, 1.0}}, kNow).error().chain(), "uid kilitli");
  // Quantity 1 at rev 1 and no row for stock item 2 show that the removal, the new quantity and
  // the added line were undone together.
  EXPECT_EQ(recipe_state(*db, 5), Strings{"1 1 rev1"});
  EXPECT_TRUE(testing::outbox(*db).empty());
}

}  // namespace
}  // namespace morvika::pos
