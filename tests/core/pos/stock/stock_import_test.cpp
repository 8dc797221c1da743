/*
 * Tests the CSV import of stock items, from single cells to whole files. Each row is parsed and
 * checked, its name is matched against the items not deleted, and it then counts as a create or an
 * update. Preview reports this without writing, while commit writes the file only if no row is
 * bad, and books each change of level as an import movement. Permission is checked before the file
 * is read, and a commit also checks the login first.
 */
#include "pos/stock/stock_import.hpp"

#include <gtest/gtest.h>

#include "core/pos/stock/stock_store_test.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/store/meta.hpp"
#include "support/staff_fixture.hpp"
#include "support/stock_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

using testing::insert_stock_item;
using testing::stock_state;
using Strings = std::vector<std::string>;

// Puts the parsed fields, or the error, into one string so that a case needs only one expected
// text; '-' stands for no threshold, which is different from a threshold of 0.
std::string parsed(std::initializer_list<std::pair<std::string_view, std::string_view>> cells) {
  auto r = parse_stock_csv_row(CsvRow::of(cells));
  if (!r) return r.error().chain();
  return fmt::format("{}|{}|{}|{}", r->name, r->unit, r->qty,
                     r->low_threshold ? fmt::format("{}", *r->low_threshold) : "-");
}

TEST(StockCsvRow, ChecksEachCellInTurn) {
  const std::string longest(200, 'a');
  // The limit counts characters, not bytes: 200 letters of two bytes each must still pass, while
  // 201 plain letters are refused.
  std::string turkish;
  for (int i = 0; i < 200; ++i) turkish += "ş";  // 200 characters in 400 bytes
  const std::string name_error = "ad geçersiz: en fazla 200 karakter; denetim karakteri ve yön işareti içeremez";
  // A comma is read as the decimal sign, so '12,345' is 12.345 and not twelve thousand. Units are
  // lowercased before they are checked, and a missing or blank unit becomes 'adet'. A quantity may
  // be negative, and neither it nor the threshold is rounded. Spaces and line ends around a name
  // are trimmed before control characters are looked for, so 'Un' with a newline at its end passes
  // but one with a newline inside does not.
  struct Case {
    std::initializer_list<std::pair<std::string_view, std::string_view>> cells;
    std::string out;
  } cases[] = {
      {{{"ad", "Un"}, {"birim", "KG"}, {"miktar", "12,345"}, {"min", "2"}}, "Un|kg|12.345|2"},
      {{{"ad", "Un"}}, "Un|adet|0|-"},
      {{{"isim", " Süt "}, {"unit", "Porsiyon"}, {"qty", "-4"}, {"esik", " "}}, "Süt|porsiyon|-4|-"},
      {{{"ad", ""}, {"isim", "Tuz"}}, "ad boş olamaz"},  // the first accepted header decides, even empty
      {{{"stok_adi", "Un"}, {"birim", "Kilo"}},
       R"(geçersiz birim: 'Kilo' (izinli: ["adet", "kg", "gr", "lt", "ml", "paket", "kutu", "porsiyon"]))"},
      {{{"ad", "Un"}, {"birim", "  "}, {"stok_miktari", "+3"}}, "sayı alanı formül içeremez: '+3'"},
      {{{"ad", "Un"}, {"miktar", "1 000"}}, "geçersiz sayı: '1 000'"},
      {{{"ad", "Un"}, {"low", "nan"}}, "geçersiz sayı: 'nan'"},
      {{{"ad", "Un"}, {"min_uyari", "0,004"}}, "Un|adet|0|0.004"},
      // Names and quantities within what a stored row may hold.
      {{{"ad", longest}, {"miktar", "1000000000"}, {"min", "-999999999,004"}},
       longest + "|adet|1000000000|-999999999.004"},
      {{{"ad", turkish}}, turkish + "|adet|0|-"},
      {{{"ad", longest + "a"}}, name_error},
      {{{"ad", "Un\tSu"}}, name_error},
      {{{"ad", "Un\n"}}, "Un|adet|0|-"},  // trimmed away
      {{{"ad", "Un\nSu"}}, name_error},
      {{{"ad", "nU\u202E"}}, name_error},
      {{{"ad", "Un"}, {"miktar", "1000000000,01"}}, "miktar çok büyük: 1000000000.01"},
      {{{"ad", "Un"}, {"low", "-2e9"}}, "miktar çok büyük: -2000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.cells), c.out);

  // Headers are folded before they are looked up: 'Stok-Adı' is "stok_adi", while 'İsim' keeps the dot of
  // its İ and names no column.
  auto table = csv_table_from_text("Stok-Adı,İsim\nUn,Su\n").value();
  EXPECT_EQ(parse_stock_csv_row(table.rows[0]).value().name, "Un");
  table = csv_table_from_text("İsim,Birim\nUn,kg\n").value();
  EXPECT_EQ(parse_stock_csv_row(table.rows[0]).error().chain(), "ad boş olamaz");
}

using StockImport = testing_stock::ImportTest<stock_import_preview, stock_import_commit>;

TEST_F(StockImport, PreviewSaysRowByRowWhatACommitWouldDo) {
  // The stored threshold of 1 is there to be replaced: the file leaves that cell empty, so preview
  // shows min=-.
  insert_stock_item(*db, {"Süt", 4, 1, 0, "lt"});
  // The blank line is skipped and not counted, so Süt is row 3. The last row has only three cells,
  // and its raw object holds just those, while cells that are present but empty appear as empty
  // strings.
  EXPECT_EQ(preview("Ad,Birim,Miktar,Min-Uyarı,SKU\n"
                    "Un,kg,\"12,5\",2,U1\n\n"
                    "Süt,lt,0,,\n"
                    ",adet,1\n"),
            R"({"rows":[)"
            R"({"row_no":2,"action":"create","resolved":"Yeni 'Un' | birim=kg miktar=12.5 min=2",)"
            R"("raw":{"ad":"Un","birim":"kg","miktar":"12,5","min_uyari":"2","sku":"U1"}},)"
            R"({"row_no":3,"action":"update","resolved":"Güncelle 'Süt' | birim=lt miktar=0 min=-",)"
            R"("raw":{"ad":"Süt","birim":"lt","miktar":"0","min_uyari":"","sku":""}},)"
            R"({"row_no":4,"action":"skip","resolved":"HATA: ad boş olamaz",)"
            R"("raw":{"ad":"","birim":"adet","miktar":"1"}}],)"
            R"("errors":["Satır 4: ad boş olamaz"],"totals":{"create":1,"update":1,"skip":1}})");
  // An empty file, without even a header, is a valid preview with no rows rather than an error.
  EXPECT_EQ(preview(""), R"({"rows":[],"errors":[],"totals":{"create":0,"update":0,"skip":0}})");
  EXPECT_TRUE(testing::outbox(*db).empty());
  // Preview announced a quantity of 0 for Süt, but the item must still hold 4 at rev 1.
  EXPECT_EQ(stock_state(*db, 1), "Süt 4 rev1 pos");
}

TEST_F(StockImport, NamesMatchOnlyAsciiCaseAndSpaces) {
  // The spaces around this stored name are ignored in matching but not tidied up by the update.
  std::int64_t un = insert_stock_item(*db, {" un ", 1});
  std::int64_t seker = insert_stock_item(*db, {"Şeker", 1});
  std::int64_t tuz = insert_stock_item(*db, {"Tuz", 1});
  ASSERT_TRUE(db->run("UPDATE stock_items SET deleted = 1 WHERE local_id = ?1", tuz));
  // Only A–Z fold: 'ŞEKER' is 'Şeker' folded, while 'şeker' keeps a letter that differs.
  std::string text = "ad,miktar\nUn,5\nşeker,6\nŞEKER,8\nTuz,7\n";
  auto p = stock_import_preview(*db, file(text)).value();
  Strings actions;
  // Only the actions are collected, in file order, since the texts of the rows are checked
  // elsewhere.
  for (const auto& row : p.rows) actions.push_back(row.action);
  EXPECT_EQ(actions, (Strings{"update", "create", "update", "create"}));  // a deleted item is never revived
  EXPECT_EQ(commit(text), R"({"create":2,"update":2,"skip":0})");
  EXPECT_EQ(stock_state(*db, un), " un  5 rev2 csv");
  EXPECT_EQ(stock_state(*db, seker), "Şeker 8 rev2 csv");
  // Items 1 to 3 are seeded above, so the two rows that match nothing become items 4 and 5 in file
  // order. The new Tuz stands beside the deleted one, which keeps its level and revision.
  EXPECT_EQ(stock_state(*db, 4), "şeker 6 rev1 csv");
  EXPECT_EQ(stock_state(*db, tuz), "Tuz 1 rev1 pos deleted");
  EXPECT_EQ(stock_state(*db, 5), "Tuz 7 rev1 csv");
}

TEST_F(StockImport, CommitWritesEveryRowInOneGo) {
  std::int64_t un = insert_stock_item(*db, {"Un", 9, 3, 450, "kg"});
  ASSERT_TRUE(db->run("UPDATE stock_items SET sku = 'U-1' WHERE local_id = ?1", un));
  // With only a name column, each row means unit 'adet', quantity 0 and no threshold. Yağ counts
  // as two creates although only one item is made, so the totals do not take account of names that
  // appear earlier in the same file.
  EXPECT_EQ(commit("ad\nun\nYağ\nYağ\n"), R"({"create":2,"update":1,"skip":0})");
  EXPECT_EQ(stock_state(*db, un), "Un 0 rev2 csv");  // unit, quantity and threshold replaced; name kept
  // The sku and the cost are not set by the import, so U-1 and 450 must survive the update.
  EXPECT_EQ(testing::text(*db,
                          "SELECT unit || '|' || COALESCE(low_threshold, '-') || '|' || sku || '|' || "
                          "unit_cost_cents FROM stock_items WHERE local_id = 1"),
            "adet|-|U-1|450");
  EXPECT_EQ(stock_state(*db, 2), "Yağ 0 rev2 csv");  // the second row updated the item the first made
  EXPECT_EQ(testing::count(*db, "SELECT COUNT(*) FROM stock_items"), 2);
  // Un falls from 9 to 0 and books -9. Yağ starts at 0 and stays there, so neither of its rows
  // books a movement.
  EXPECT_EQ(testing::ledger(*db), Strings{"1 -9 import"});
  EXPECT_EQ(testing::queued(*db), (Strings{"stock_item#1 2", "stock_item#2 2"}));
}

TEST_F(StockImport, EveryLevelTheFileChangesIsBookedAsAnImportMovement) {
  insert_stock_item(*db, {"Kıyma", 8, std::nullopt, 0, "kg"});
  insert_stock_item(*db, {"Kola", 45});
  insert_stock_item(*db, {"Tuz", 2});
  EXPECT_EQ(commit("ad,birim,miktar\nKıyma,kg,\"12,5\"\nKola,adet,40\nYoğurt,kg,6\nYoğurt,kg,\"5,5\"\nTuz,adet,2\n"),
            R"({"create":2,"update":3,"skip":0})");
  // Kıyma rises from 8 to 12.5 and Kola falls from 45 to 40. Yoğurt is new and books its whole 6,
  // then -0.5 when the second row sets 5.5. Tuz already stands at 2 and books nothing, though it
  // still counts as an update.
  EXPECT_EQ(testing::ledger(*db), (Strings{"1 4.5 import", "2 -5 import", "4 6 import", "4 -0.5 import"}));
}

// A file sets each level to what it says, grams and millilitres included, and books exactly the change, so that
// an item whose level sales left with grams in it still has movements that add up to its level.
TEST_F(StockImport, TheFilesLevelIsKeptAsWrittenAndItsChangeBookedExactly) {
  insert_stock_item(*db, {"Kıyma", 10.005, std::nullopt, 0, "kg"});
  insert_stock_item(*db, {"Süt", 12, std::nullopt, 0, "lt"});
  // The differences are 4.995 for Kıyma and 3.005 for Süt; rounding either to two decimals would
  // leave the movements apart from the level.
  EXPECT_EQ(commit("ad,birim,miktar\nKıyma,kg,15\nSüt,lt,\"15,005\"\n"), R"({"create":0,"update":2,"skip":0})");
  struct Case {
    std::int64_t item;
    double before;
    double level;
  } cases[] = {{1, 10.005, 15}, {2, 12, 15.005}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    auto level = db->query_value<double>("SELECT qty_on_hand FROM stock_items WHERE local_id = ?1", c.item);
    ASSERT_TRUE(level && *level);
    // The level has to be exactly the number in the file, while the sum of movements is compared
    // with a tolerance because the subtraction may not be exact.
    EXPECT_EQ(**level, c.level);
    auto moved = db->query_value<double>("SELECT SUM(delta) FROM stock_movements WHERE stock_item_id = ?1", c.item);
    ASSERT_TRUE(moved && *moved);
    EXPECT_NEAR(**moved, c.level - c.before, 1e-12);
  }
}

TEST_F(StockImport, OneBadRowRefusesTheWholeFile) {
  std::string text = "ad,birim,miktar\n";
  // The loop starts at 2 so that i is also the row number that errors report, the header being row
  // 1. Row 57 has no name, and the line added after the loop is row 102.
  for (int i = 2; i <= 101; ++i) text += i == 57 ? ",kg,1\n" : fmt::format("Kalem {},kg,{}\n", i, i);
  text += "Son,Kilo,1\n";
  EXPECT_EQ(commit(text),
            "2 satır hatalı; içe aktarma iptal: Satır 57: ad boş olamaz; Satır 102: geçersiz birim: 'Kilo' (izinli: "
            R"(["adet", "kg", "gr", "lt", "ml", "paket", "kutu", "porsiyon"]))");
  // The 99 valid rows, most of which come after the first bad one, must not have been written.
  EXPECT_EQ(testing::count(*db, "SELECT COUNT(*) FROM stock_items"), 0);
  EXPECT_TRUE(testing::outbox(*db).empty());
}

TEST_F(StockImport, GuardsComeBeforeTheFile) {
  // Turning the permission off blocks preview as well as commit, even though preview writes
  // nothing.
  ASSERT_TRUE(meta_set(*db, "cap_stock", "0"));
  EXPECT_EQ(preview("ad\nUn\n"), "Bu işlem için yetkiniz yok (stok yönetimi kapalı)");
  EXPECT_EQ(commit("ad\nUn\n"), "Bu işlem için yetkiniz yok (stok yönetimi kapalı)");
  ASSERT_TRUE(meta_set(*db, "cap_stock", "1"));

  testing::insert_staff_row(*db, "Eda", "yonetici", "x");
  // Nobody is logged in: refused before the file is looked at.
  EXPECT_EQ(stock_import_commit(*db, dir / "yok.csv").error().chain(), "önce yönetici PIN'i ile giriş yapın");
  // The file does not exist, so the message shows how far each call came: preview goes on to read
  // the file without a login, while commit has already stopped at the login.
  EXPECT_TRUE(stock_import_preview(*db, dir / "yok.csv").error().chain().starts_with("CSV dosyası okunamadı: "));

  ASSERT_TRUE(db->exec("ALTER TABLE stock_items RENAME TO stok_eski"));
  // Here a failing lookup is an error of the whole preview, not of the single row as in the recipe
  // import.
  EXPECT_EQ(preview("ad\nUn\n"), "no such table: stock_items");
}

}  // namespace
}  // namespace morvika::pos
