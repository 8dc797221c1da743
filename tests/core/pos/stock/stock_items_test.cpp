/*
 * Exercises the stock item functions on a test store: adjusting a quantity, applying a movement,
 * listing, queueing for sync and matching names. A test inserts its items, calls the function and
 * compares short texts of the item, the ledger and the sync queue, so that a refused change can be
 * shown to have left no trace. The fixture sets the clock and holds the store's lock for the whole
 * test. Items get local ids from 1 in order of insertion, and many expected texts rely on that, so
 * a new item belongs after the existing ones.
 */
#include "pos/stock/stock_items.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/pos/stock/stock_store_test.hpp"
#include "pos/stock/csv_import.hpp"
#include "pos/store/meta.hpp"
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

class StockItems : public testing_stock::StockStoreTest {
 protected:
  // Folds both outcomes into one string, so a test compares a single text: "0 rev2" for a quantity
  // of 0 at revision 2, or the error chain when the adjustment is refused.
  std::string adjust(std::int64_t id, double delta, std::string_view reason = "") {
    auto r = stock_adjust(*db, id, delta, reason);
    return r ? fmt::format("{} rev{}", r->qty_on_hand, r->rev) : r.error().chain();
  }
  // Keeps the order of the result, so comparing the names also checks the sorting.
  std::vector<std::string> names(const Result<std::vector<StockItem>>& items) {
    std::vector<std::string> out;
    for (const auto& i : items.value()) out.push_back(i.name);
    return out;
  }
};

TEST_F(StockItems, AdjustmentKeepsStockAtZeroOrAbove) {
  std::int64_t un = insert_stock_item(*db, {"Un", 5});
  // 5 - 5.01 = -0.01, the smallest step below zero at the two decimals the message shows.
  EXPECT_EQ(adjust(un, -5.01), "stok yetersiz — bu islem stoğu negatife düşürür (mevcut: 5.00, fark: -5.01)");
  EXPECT_EQ(stock_state(*db, un), "Un 5 rev1 pos");
  // Reaching exactly 0 is allowed. The reason is trimmed before it is stored: the ledger below
  // holds "fire".
  EXPECT_EQ(adjust(un, -5, "  fire  "), "0 rev2");
  // A reason of nothing but white space is stored as "adjust", and a difference of 0 still takes a
  // revision and a ledger row.
  EXPECT_EQ(adjust(un, 0, " \t"), "0 rev3");
  EXPECT_EQ(adjust(un, 999999999, "sayim"), "999999999 rev4");
  EXPECT_EQ(ledger(*db), (std::vector<std::string>{"1 -5 fire", "1 0 adjust", "1 999999999 sayim"}));
  EXPECT_EQ(queued(*db), (std::vector<std::string>{"stock_item#1 4"}));  // one unsent row, rewritten each time

  // The item holds 999999999 here, so -1e9 would also take it to -1. That it is answered as an
  // invalid difference shows that the range is checked before the stock. Only the 21 characters of
  // the prefix are compared, as the text after it differs for each value.
  for (double bad : {1e9, -1e9, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_EQ(adjust(un, bad).substr(0, 21), "gecersiz stok farki: ") << bad;
  }
  EXPECT_EQ(adjust(un, 1e9), "gecersiz stok farki: 1000000000");
  EXPECT_EQ(adjust(un, -1e9), "gecersiz stok farki: -1000000000");
  EXPECT_EQ(adjust(99, 1), "stok kalemi bulunamadi: 99");
  // A deleted item gives the same error as an id that was never used.
  ASSERT_TRUE(db->run("UPDATE stock_items SET deleted = 1 WHERE local_id = ?1", un));
  EXPECT_EQ(adjust(un, 1), "stok kalemi bulunamadi: 1");
  // Still the three accepted adjustments: none of the refused ones left a row.
  EXPECT_EQ(ledger(*db).size(), 3u);
}

TEST_F(StockItems, NegativeStockMustBeBroughtBackToZeroAtLeast) {
  std::int64_t su = insert_stock_item(*db, {"Su", 1});
  ASSERT_TRUE(stock_movement_apply(*db, su, -3, "sale", "siparis-1", "2025-03-07T11:05:00+00:00"));
  EXPECT_EQ(stock_state(*db, su), "Su -2 rev1 pos");  // a sale may go below zero, and bumps nothing
  // -2 + 1 = -1 is refused although it raises the stock, because the result is what counts. Adding
  // 2 lands on 0 and passes.
  EXPECT_EQ(adjust(su, 1), "stok yetersiz — bu islem stoğu negatife düşürür (mevcut: -2.00, fark: 1.00)");
  EXPECT_EQ(adjust(su, 2), "0 rev2");
  // An unknown item still gets its ledger row.
  ASSERT_TRUE(stock_movement_apply(*db, 77, 4, "void", std::nullopt, "2025-03-07T11:05:00+00:00"));
  EXPECT_EQ(ledger(*db), (std::vector<std::string>{"1 -3 sale", "1 2 adjust", "77 4 void"}));
  // The order reference given with the sale is kept on its movement.
  EXPECT_EQ(testing::text(*db, "SELECT ref_order_uid FROM stock_movements WHERE local_id = 1"), "siparis-1");
}

TEST_F(StockItems, CapabilityOffRefusesWritesButNotReads) {
  std::int64_t un = insert_stock_item(*db, {"Un", 5});
  ASSERT_TRUE(meta_set(*db, "cap_stock", "0"));
  EXPECT_EQ(adjust(un, 1), "Bu işlem için yetkiniz yok (stok yönetimi kapalı)");
  // The check gives the same text on its own as it does through an adjustment.
  EXPECT_EQ(ensure_stock_enabled(*db).error().chain(), "Bu işlem için yetkiniz yok (stok yönetimi kapalı)");
  EXPECT_EQ(names(stock_items_list(*db)), std::vector<std::string>{"Un"});
  ASSERT_TRUE(meta_set(*db, "cap_stock", "false"));  // only "0" turns it off
  EXPECT_TRUE(ensure_stock_enabled(*db));
}

TEST_F(StockItems, ListsShowLiveItemsAndTheLowOnesFurthestUnderFirst) {
  insert_stock_item(*db, {"Zeytin", 1, 2});  // 1 under
  insert_stock_item(*db, {"Biber", 10});     // no threshold
  insert_stock_item(*db, {"Ayran", 3, 3});   // exactly at it
  insert_stock_item(*db, {"Cay", -1, 4});    // 5 under
  insert_stock_item(*db, {"Limon", 6, 5});   // above
  // At 9 under its threshold this item would lead the low list if deleted items were not left out.
  std::int64_t gone = insert_stock_item(*db, {"Acı", 0, 9});
  ASSERT_TRUE(db->run("UPDATE stock_items SET deleted = 1 WHERE local_id = ?1", gone));
  EXPECT_EQ(names(stock_items_list(*db)), (std::vector<std::string>{"Ayran", "Biber", "Cay", "Limon", "Zeytin"}));
  // Sorted by threshold minus quantity: Cay 4 - (-1) = 5, Zeytin 2 - 1 = 1, Ayran 3 - 3 = 0. Being
  // exactly at the threshold counts as low.
  EXPECT_EQ(names(stock_items_low(*db)), (std::vector<std::string>{"Cay", "Zeytin", "Ayran"}));

  auto item = stock_item_get(*db, 3).value();
  // The uid differs from run to run, so it is taken from the item itself; the rest of the record
  // is compared literally, including the order of its fields.
  EXPECT_EQ(to_text(write_record(item)), R"({"local_id":3,"uid":")" + item.uid.value() +
                                             R"(","server_id":null,"sku":null,"name":"Ayran","unit":"adet",)"
                                             R"("qty_on_hand":3.0,"low_threshold":3.0,"unit_cost_cents":0,"rev":1,)"
                                             R"("source":"pos","updated_at":"2025-03-01T08:00:00+00:00"})");
  EXPECT_EQ(stock_item_get(*db, gone).error().chain(), "stok kalemi bulunamadi: 6");
}

TEST_F(StockItems, QueueingWritesTheItemAndRewritesOnlyAnUnsentRow) {
  std::int64_t un = insert_stock_item(*db, {"Un", 2.5, 1, 1250, "kg"});
  // With the uid cleared, queueing has to make one and store it on the item, which the next lines
  // read back.
  ASSERT_TRUE(db->run("UPDATE stock_items SET uid = NULL, sku = 'UN-1' WHERE local_id = ?1", un));
  ASSERT_TRUE(stock_item_outbox_upsert(*db, un));
  std::string uid = testing::text(*db, "SELECT uid FROM stock_items WHERE local_id = 1");
  EXPECT_EQ(uid.size(), 36u);
  auto rows = testing::outbox(*db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].operation, "stock.upsert");
  // Two keys are in play: the row's key starts with "stock_item:", while the one inside the
  // payload is only the uid and the revision.
  EXPECT_EQ(rows[0].idempotency_key, "stock_item:" + uid + ":1") << "the row's key names its kind";
  EXPECT_EQ(rows[0].payload_json,
            R"({"data":{"low_threshold":1.0,"name":"Un","qty_on_hand":2.5,"sku":"UN-1","unit":"kg",)"
            R"("unit_cost_cents":1250},"deleted":false,"idempotency_key":")" +
                uid + R"(:1","rev":1,"uid":")" + uid + R"(","updated_at":"2025-03-01T08:00:00+00:00"})");

  // The same state again rewrites the unsent row; once it was sent, the same key is ignored.
  ASSERT_TRUE(db->run("UPDATE stock_items SET qty_on_hand = 3 WHERE local_id = ?1", un));
  ASSERT_TRUE(stock_item_outbox_upsert(*db, un));
  rows = testing::outbox(*db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].payload_json.find(R"("qty_on_hand":3.0)"), std::string::npos);
  ASSERT_TRUE(db->exec("UPDATE sync_queue SET synced_at = '2025-03-07T11:06:00+00:00'"));
  ASSERT_TRUE(db->run("UPDATE stock_items SET qty_on_hand = 4 WHERE local_id = ?1", un));
  ASSERT_TRUE(stock_item_outbox_upsert(*db, un));
  rows = testing::outbox(*db);
  ASSERT_EQ(rows.size(), 1u);
  // The quantity is now 4 but the sent row still says 3.0: a change that does not raise the
  // revision no longer reaches the queue after sending.
  EXPECT_NE(rows[0].payload_json.find(R"("qty_on_hand":3.0)"), std::string::npos);

  EXPECT_TRUE(stock_item_outbox_upsert(*db, 42));  // no such item: nothing queued
  EXPECT_EQ(testing::outbox(*db).size(), 1u);
}

TEST_F(StockItems, AUidThatCannotBeKeptFailsTheChange) {
  std::int64_t un = insert_stock_item(*db, {"Un", 5});
  ASSERT_TRUE(db->run("UPDATE stock_items SET uid = NULL WHERE local_id = ?1", un));
  // Makes any update of the uid column fail, so the new uid cannot be stored.
  ASSERT_TRUE(
      db->exec("CREATE TEMP TRIGGER uid_kilitli BEFORE UPDATE OF uid ON stock_items "
               "BEGIN SELECT RAISE(ABORT, 'uid kilitli'); END"));
  EXPECT_EQ(stock_item_outbox_upsert(*db, un).error().chain(), "uid kilitli");
  // Inside an adjustment the failure rolls everything back: no uid was sent that the item does not keep.
  EXPECT_EQ(adjust(un, 1), "uid kilitli");
  EXPECT_EQ(stock_state(*db, un), "Un 5 rev1 pos");
  EXPECT_TRUE(ledger(*db).empty());
  EXPECT_TRUE(testing::outbox(*db).empty());
}

TEST_F(StockItems, NamesMatchAsSqliteFoldsThem) {
  // The stored name has spaces around it, so the cases below show trimming on the stored side as
  // well as on the name looked up. Only spaces are trimmed, which is why "\tun" finds nothing.
  std::int64_t un = insert_stock_item(*db, {" un ", 0});
  std::int64_t seker = insert_stock_item(*db, {"Şeker", 0});
  std::int64_t gone = insert_stock_item(*db, {"Tuz", 0});
  insert_stock_item(*db, {"UN", 0});  // a second match: the older item is taken
  ASSERT_TRUE(db->run("UPDATE stock_items SET deleted = 1 WHERE local_id = ?1", gone));
  struct Case {
    std::string name;
    std::optional<std::int64_t> id;
  } cases[] = {{"Un", un},
               {"  UN", un},
               {"Şeker", seker},
               {"ŞEKER", seker},  // only A–Z fold, and Ş is the same letter on both sides
               {"şeker", std::nullopt},
               {"Tuz", std::nullopt},
               {"\tun", std::nullopt}};
  // The imports look names up in an index of the whole table; it must answer as the query does.
  auto index = stock_name_index(*db).value();
  // Query and index are asked the same question, so a change to the matching rule has to be made
  // in both.
  for (const auto& c : cases) {
    EXPECT_EQ(stock_item_id_by_name(*db, c.name).value(), c.id) << c.name;
    EXPECT_EQ(index.find(c.name), c.id) << c.name;
  }
}

}  // namespace
}  // namespace morvika::pos
