/*
 * Tests the CSV import of recipes, from the parsing of a single row up to a committed file. A row
 * is parsed into product, stock item and quantity, then both names are looked up, and only a
 * commit writes the line. Preview reports bad rows one by one, while a commit with a bad row
 * writes nothing. The fixture seeds the menu and stock items, and each test adds its recipe rows
 * in the order that gives them the ids it later expects.
 */
#include "pos/stock/recipe_import.hpp"

#include <gtest/gtest.h>

#include "core/pos/stock/stock_store_test.hpp"
#include "support/staff_fixture.hpp"
#include "support/stock_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

using testing::insert_menu_item;
using testing::insert_recipe_row;
using testing::insert_stock_item;
using testing::queued;
using testing::recipe_state;
using Strings = std::vector<std::string>;

// Names are checked before the quantity, so a row with an empty stock name and the quantity 'x'
// reports the name. Quantities are rounded to two decimals before the check for a positive value:
// 0.005 becomes 0.01 and passes, while 0.004 becomes 0 and is refused. A missing quantity cell
// reads as 0 and is refused the same way.
TEST(RecipeCsvRow, ChecksEachCellInTurn) {
  const std::string too_long(201, 'a');
  struct Case {
    std::initializer_list<std::pair<std::string_view, std::string_view>> cells;
    std::string out;
  } cases[] = {
      {{{"urun", " Lahmacun "}, {"stok", "Un"}, {"miktar", "0,12"}}, "Lahmacun|Un|0.12"},
      {{{"menu_urun", "Ayran"}, {"ingredient", "Süt"}, {"qty_per_unit", "0.005"}}, "Ayran|Süt|0.01"},
      {{{"product", "Ayran"}, {"malzeme", "Süt"}, {"qty", "0.004"}}, "miktar pozitif olmalı: 0"},
      {{{"urun", "Ayran"}, {"stok", "Süt"}}, "miktar pozitif olmalı: 0"},
      {{{"urun", "Ayran"}, {"stok", "Süt"}, {"miktar", "-1"}}, "miktar pozitif olmalı: -1"},
      {{{"urun", "Ayran"}, {"stok", "Süt"}, {"miktar", "=1"}}, "sayı alanı formül içeremez: '=1'"},
      {{{"urun", "  "}, {"stok", "Süt"}, {"miktar", "1"}}, "ürün adı boş olamaz"},
      {{{"urun", "Ayran"}, {"stock", ""}, {"miktar", "x"}}, "stok kalemi adı boş olamaz"},
      {{{"urun", too_long}, {"stok", "Süt"}, {"miktar", "1"}},
       "ad geçersiz: en fazla 200 karakter; denetim karakteri ve yön işareti içeremez"},
      {{{"urun", "Ayran"}, {"stok", "Süt"}, {"miktar", "1e10"}}, "miktar çok büyük: 10000000000"},
  };
  for (const auto& c : cases) {
    auto r = parse_recipe_csv_row(CsvRow::of(c.cells));
    EXPECT_EQ(r ? fmt::format("{}|{}|{}", r->product, r->stock, r->qty) : r.error().chain(), c.out);
  }
}

class RecipeImport : public testing_stock::ImportTest<recipe_import_preview, recipe_import_commit> {
 protected:
  RecipeImport() {
    insert_menu_item(*db, 5, "Lahmacun");
    insert_menu_item(*db, 6, "Ayran");
    // Ayran is marked unavailable but must still be found by name, so the lookup may not filter on
    // is_available.
    EXPECT_TRUE(db->run("UPDATE menu_items SET is_available = 0 WHERE id = 6"));
    un = insert_stock_item(*db, {"Un", 10});
    kiyma = insert_stock_item(*db, {"Kıyma", 5});
    sut = insert_stock_item(*db, {"Süt", 8});
    std::int64_t eski = insert_stock_item(*db, {"Eski", 1});
    // The row stays in the table with its name, so a lookup that forgot the deleted flag would
    // find it.
    EXPECT_TRUE(db->run("UPDATE stock_items SET deleted = 1 WHERE local_id = ?1", eski));
  }
  std::int64_t un = 0, kiyma = 0, sut = 0;
};

TEST_F(RecipeImport, PreviewShowsEveryValidRowAsCreate) {
  // Lahmacun already has a line for Un, yet row 2 is expected as a create and the update total as
  // 0: preview does not show whether a commit would add a line or change one.
  insert_recipe_row(*db, 5, un, 0.1);
  // The header counts as row 1, so the first data row is 2. The resolved text quotes names as the
  // file spells them, and the raw keys are the folded headers: 'Stok Kalemi' becomes stok_kalemi.
  EXPECT_EQ(preview("Ürün,Stok Kalemi,Miktar\n"
                    "lahmacun,UN,0.12\n"
                    "Pide,Un,1\n"
                    "Ayran,Eski,1\n"),
            R"({"rows":[)"
            R"({"row_no":2,"action":"create","resolved":"'lahmacun' reçetesine 'UN' x0.12 eklenecek",)"
            R"("raw":{"urun":"lahmacun","stok_kalemi":"UN","miktar":"0.12"}},)"
            R"({"row_no":3,"action":"skip","resolved":"HATA: ürün bulunamadı: 'Pide'",)"
            R"("raw":{"urun":"Pide","stok_kalemi":"Un","miktar":"1"}},)"
            R"({"row_no":4,"action":"skip","resolved":"HATA: stok kalemi bulunamadı: 'Eski'",)"
            R"("raw":{"urun":"Ayran","stok_kalemi":"Eski","miktar":"1"}}],)"
            R"("errors":["Satır 3: ürün bulunamadı: 'Pide'","Satır 4: stok kalemi bulunamadı: 'Eski'"],)"
            R"("totals":{"create":1,"update":0,"skip":2}})");
  EXPECT_TRUE(testing::outbox(*db).empty());
}

TEST_F(RecipeImport, ALookupThatFailsIsThatRowsErrorOnly) {
  ASSERT_TRUE(db->exec("ALTER TABLE menu_items RENAME TO menu_eski"));
  // Row 3 fails while it is parsed, before any lookup, and so keeps its own message between two
  // rows that do reach the missing table. The call to value() also requires that the preview as a
  // whole succeeds.
  auto p = recipe_import_preview(*db, file("urun,stok,miktar\nLahmacun,Un,1\n,Un,1\nAyran,Süt,1\n")).value();
  EXPECT_EQ(p.errors, (Strings{"Satır 2: no such table: menu_items", "Satır 3: ürün adı boş olamaz",
                               "Satır 4: no such table: menu_items"}));
}

TEST_F(RecipeImport, CommitAddsAndChangesOnlyTheNamedLines) {
  insert_recipe_row(*db, 5, un, 0.1);
  insert_recipe_row(*db, 5, kiyma, 0.05);
  insert_recipe_row(*db, 5, sut, 0.2, true);  // removed earlier
  insert_recipe_row(*db, 6, sut, 0.3);
  // The rows inserted above have the ids 1 to 4. Lahmacun with Un changes row 1, Lahmacun with Süt
  // revives the removed row 3 and counts as an update, the first Ayran with Un adds row 5 and the
  // second changes it: one create and three updates.
  EXPECT_EQ(commit("urun,stok,miktar\n"
                   "Lahmacun,Un,0.12\n"
                   "Lahmacun,Süt,0.25\n"
                   "Ayran,Un,0.01\n"
                   "Ayran,Un,0.02\n"),
            R"({"create":1,"update":3,"skip":0})");
  EXPECT_EQ(recipe_state(*db, 5), (Strings{"1 0.12 rev2", "2 0.05 rev1", "3 0.25 rev2"}));
  EXPECT_EQ(recipe_state(*db, 6), (Strings{"1 0.02 rev2", "3 0.3 rev1"}));
  // One time for every row written; lines not named are neither touched nor queued.
  EXPECT_EQ(testing::count(*db, "SELECT COUNT(DISTINCT updated_at) FROM recipes WHERE rev > 1 OR local_id = 5"), 1);
  EXPECT_EQ(testing::text(*db, "SELECT updated_at FROM recipes WHERE local_id = 5"), "2025-03-07T11:05:00+00:00");
  // Row 5 was written twice but is queued once, at its latest revision.
  EXPECT_EQ(queued(*db), (Strings{"recipe#1 2", "recipe#3 2", "recipe#5 2"}));
  EXPECT_TRUE(testing::ledger(*db).empty());
}

TEST_F(RecipeImport, OneBadRowRefusesTheWholeFile) {
  insert_recipe_row(*db, 5, un, 0.1);
  EXPECT_EQ(commit("urun,stok,miktar\nLahmacun,Un,0.5\nAyran,Eski,1\nAyran,Süt,0.004\n"),
            "2 satır hatalı; içe aktarma iptal: Satır 3: stok kalemi bulunamadı: 'Eski'; "
            "Satır 4: miktar pozitif olmalı: 0");
  // Row 2 of the file was valid, but its 0.5 must not have replaced the 0.1.
  EXPECT_EQ(recipe_state(*db, 5), Strings{"1 0.1 rev1"});
  EXPECT_TRUE(testing::outbox(*db).empty());
}

TEST_F(RecipeImport, MenuNamesMatchAsSqliteFoldsThem) {
  insert_menu_item(*db, 7, " ÇORBA ");
  auto index = menu_name_index(*db).value();
  struct Case {
    std::string name;
    std::optional<std::int64_t> id;
  } cases[] = {{"LAHMACUN", 5}, {" ayran", 6}, {"Çorba", 7}, {"çorba", std::nullopt}, {"Pide", std::nullopt}};
  // The query for one name and the index over the whole menu must give the same answer. The stored
  // ' ÇORBA ' matches 'Çorba' once trimmed and folded over A to Z, while 'çorba' begins with a
  // letter that this folding leaves different. A name that is not found is a successful result
  // holding nullopt, not an error.
  for (const auto& c : cases) {
    EXPECT_EQ(menu_item_id_by_name(*db, c.name).value(), c.id) << c.name;
    EXPECT_EQ(index.find(c.name), c.id) << c.name;
  }
}

}  // namespace
}  // namespace morvika::pos
