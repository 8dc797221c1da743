/*
 * Checks the queue numbers of counter sales, the stored delivery text and the voiding of a counter
 * order. Queue numbers follow the business day, which runs from opening to closing and may pass
 * midnight. They can be read ahead with one call or taken with another inside the transaction that
 * inserts the sale. The void tests start from one paid sale whose stock movement is already
 * booked, then look at the order, its lines, the stock ledger and the customer account together.
 */
#include "pos/orders/counter_void.hpp"

#include <gtest/gtest.h>

#include "pos/accounts/ar_cards.hpp"
#include "pos/accounts/ar_store.hpp"
#include "pos/stock/stock_items.hpp"
#include "support/check_fixture.hpp"
#include "support/db_shape.hpp"
#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "support/stock_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::CheckOrderRow;
using testing::count;
using testing::ItemRow;
using testing::text;

class CounterOrders : public ::testing::Test {
 protected:
  // Marks the row as a counter sale whatever the caller set, and returns its local id.
  std::int64_t sale(CheckOrderRow row) {
    row.source = "counter";
    return testing::insert_order_row(*db, row);
  }
  // Only reads the number that would come next, so asking twice gives the same answer.
  std::int64_t next(std::string_view day) { return next_queue_no(*db, day).value(); }

  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

TEST_F(CounterOrders, QueueNumbersStartAtOneEachBusinessDay) {
  EXPECT_EQ(next("2025-03-07"), 1);
  ASSERT_TRUE(
      db->run("INSERT INTO day_sessions(z_no, opened_at, closed_at) "
              "VALUES(1, '2025-03-06T07:00:00+00:00', '2025-03-06T22:00:00+00:00')"));
  // Falls in the day session closed above, so its 57 must not carry over into the next day.
  sale({.created_at = "2025-03-06T20:00:00+00:00", .day = "2025-03-06", .queue_no = 57});
  // Orders without a number (table, complimentary, staff meals) take no part.
  testing::insert_order_row(*db, {.created_at = "2025-03-07T09:00:00+00:00", .day = "2025-03-07"});
  testing::open_day_row(*db, "2025-03-07T07:00:00+00:00");
  EXPECT_EQ(next("2025-03-07"), 1);

  sale({.created_at = "2025-03-07T09:00:00+00:00", .day = "2025-03-07", .queue_no = 1});
  sale({.status = "void", .created_at = "2025-03-07T09:05:00+00:00", .day = "2025-03-07", .queue_no = 2});
  // A voided sale keeps its number: the next one counts past it.
  EXPECT_EQ(next("2025-03-07"), 3);
  // Asked about the earlier day, the count goes on from that day's own 57.
  EXPECT_EQ(next("2025-03-06"), 58);
}

TEST_F(CounterOrders, AnOpenDayKeepsCountingPastMidnight) {
  testing::open_day_row(*db, "2025-03-07T05:00:00+00:00");  // 08:00 in Istanbul
  sale({.created_at = "2025-03-07T20:30:00+00:00", .day = "2025-03-07", .queue_no = 41});
  // Sold after local midnight: stamped with the new calendar day by a careless caller, still the same day.
  sale({.created_at = "2025-03-07T21:10:00+00:00", .day = "2025-03-08", .queue_no = 42});
  // Both sales came after the opening, so both dates give 43. Going by the stamped day alone, the
  // 7th would see only 41 and give 42 a second time.
  EXPECT_EQ(next("2025-03-07"), 43);
  EXPECT_EQ(next("2025-03-08"), 43);
}

TEST_F(CounterOrders, ASaleLeftUnpaidOvernightNoLongerCounts) {
  // Sold on the 6th but paid on the 7th: its 9 counts for neither day. The 6th goes on from the 4
  // below, which was paid the same evening, and the 7th starts at 1.
  sale({.created_at = "2025-03-06T20:00:00+00:00",
        .payment_status = "paid",
        .day = "2025-03-06",
        .queue_no = 9,
        .paid_at = "2025-03-07T09:00:00+00:00"});
  sale({.created_at = "2025-03-06T20:10:00+00:00",
        .payment_status = "paid",
        .day = "2025-03-06",
        .queue_no = 4,
        .paid_at = "2025-03-06T20:15:00+00:00"});
  EXPECT_EQ(next("2025-03-06"), 5);
  EXPECT_EQ(next("2025-03-07"), 1);
}

// Sales as the counter sale stores them: the number taken in the transaction that inserts the order.
TEST_F(CounterOrders, TakenNumbersRiseThroughAVoidAndStartAgainOnANewDay) {
  // Returns the number with the order's id, so that a test can void that very sale.
  auto counter_sale = [&](std::string_view day, std::string created_at) {
    auto tx = db->begin().value();
    std::int64_t n = queue_no_take(*db, day).value();
    std::int64_t id = sale({.created_at = std::move(created_at), .day = std::string(day), .queue_no = n});
    EXPECT_TRUE(tx.commit());
    return std::pair{n, id};
  };
  testing::open_day_row(*db, "2025-03-07T05:00:00+00:00");
  EXPECT_EQ(counter_sale("2025-03-07", "2025-03-07T09:00:00+00:00").first, 1);
  auto [second, second_id] = counter_sale("2025-03-07", "2025-03-07T09:10:00+00:00");
  EXPECT_EQ(second, 2);
  {
    auto tx = db->begin().value();
    // The void leaves the order row and its number in place, so the next sale gets 3 and not 2
    // again.
    ASSERT_TRUE(counter_order_void(*db, second_id, "stok_yok", 4, std::nullopt));
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(counter_sale("2025-03-07", "2025-03-07T09:20:00+00:00").first, 3);
  // The number read without taking it agrees with the orders, and a sale that takes none changes nothing.
  EXPECT_EQ(next("2025-03-07"), 4);
  {
    auto tx = db->begin().value();
    EXPECT_EQ(queue_no_take(*db, "2025-03-07").value(), 4);
    // Rolled back with the sale that failed: the number is given again.
  }
  EXPECT_EQ(next("2025-03-07"), 4);

  // Sale 3 paid after midnight while the day is still open: read from the orders alone, 3 would be given
  // again.
  ASSERT_TRUE(db->run("UPDATE orders SET paid_at = '2025-03-08T00:30:00+00:00' WHERE queue_no = 3"));
  // Rung up after midnight but under the 7th, whose session is still open, so the count goes on.
  EXPECT_EQ(counter_sale("2025-03-07", "2025-03-08T00:40:00+00:00").first, 4);
  EXPECT_EQ(next("2025-03-07"), 5);

  // The numbering starts again with the new day session: the next sale gets 1 although 4 was the
  // last one taken.
  ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = '2025-03-08T01:00:00+00:00' WHERE closed_at IS NULL"));
  testing::open_day_row(*db, "2025-03-08T05:00:00+00:00");
  EXPECT_EQ(counter_sale("2025-03-08", "2025-03-08T09:00:00+00:00").first, 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM orders WHERE day = '2025-03-08' AND queue_no = 1"), 1);
}

TEST(DeliveryText, FourKeysInOrderWithAbsentOnesNull) {
  // No delivery gives no text at all, not an object with four nulls.
  EXPECT_EQ(delivery_to_json(std::nullopt), std::nullopt);
  EXPECT_EQ(delivery_to_json(DeliveryInfo{std::nullopt, "0532 000 00 00", std::nullopt, std::nullopt}),
            R"({"name":null,"phone":"0532 000 00 00","address":null,"note":null})");
  EXPECT_EQ(delivery_to_json(DeliveryInfo{"Ayşe", "1", "Kadıköy \"2\"", "zil"}),
            R"({"name":"Ayşe","phone":"1","address":"Kadıköy \"2\"","note":"zil"})");
}

class CounterVoid : public CounterOrders {
 protected:
  void SetUp() override {
    // The void tests build on these amounts: 10 in stock, of which the sale takes 3 and leaves 7.
    flour = testing::insert_stock_item(*db, {.name = "Un", .qty = 10});
    id = sale({.uid = "ord-1", .payment_status = "paid", .items = {ItemRow{.qty = 3}, ItemRow{.qty = 1}}});
    // An approver from before the void, which a void that names none must leave in place.
    ASSERT_TRUE(db->run("UPDATE orders SET approved_by_staff_id = 8"));
    // Booked under the order's uid, which ties the movement to the sale; the void finds what to
    // undo through it.
    ASSERT_TRUE(stock_movement_apply(*db, flour, -3, "sale", "ord-1", "2025-03-07T10:00:00+00:00"));
  }
  double on_hand() { return stock_item_get(*db, flour).value().qty_on_hand; }
  // Joining with NULL gives NULL in SQL, so this is of use only once reason, voiding staff and
  // approver are all set. The line statuses come from the whole table, which fits a test with a
  // single order.
  std::string order_state() {
    return text(
        *db,
        "SELECT status || ' ' || void_reason || ' ' || voided_by_staff_id || ' ' || approved_by_staff_id || ' ' "
        "|| (SELECT group_concat(status) FROM order_items) FROM orders");
  }

  std::int64_t flour = 0;
  std::int64_t id = 0;
};

TEST_F(CounterVoid, TheReasonDecidesWhetherStockComesBack) {
  // Stock comes back with the first reason: 7 + 3 = 10. With the second the same 3 come back and
  // are booked out again as waste, so 7 remain but the ledger shows the loss.
  struct Case {
    std::string_view reason;
    double on_hand;
    std::vector<std::string> last_moves;
  } cases[] = {
      {"stok_yok", 10, {"3 void"}},
      {"hazirlandi_zayi", 7, {"3 void", "-3 waste"}},
  };
  for (const auto& c : cases) {
    // Rolled back at the end of each round, so that every reason starts from the same sold and
    // paid order.
    auto tx = db->begin().value();
    ASSERT_TRUE(counter_order_void(*db, id, c.reason, 4, std::nullopt));
    EXPECT_EQ(order_state(), fmt::format("void {} 4 8 void,void", c.reason)) << c.reason;
    EXPECT_EQ(on_hand(), c.on_hand) << c.reason;
    auto rows = testing::ledger(*db);
    // Skips the sale's own -3 from the setup; only what the void added is compared.
    std::vector<std::string> last(rows.begin() + 1, rows.end());
    std::vector<std::string> want;
    for (const auto& m : c.last_moves) want.push_back(fmt::format("{} {}", flour, m));
    EXPECT_EQ(last, want) << c.reason;
    ASSERT_TRUE(tx.rollback());
  }
}

TEST_F(CounterVoid, AnAccountSaleIsCreditedBackOnce) {
  auto account = ar_account_create(*db, ArAccountInput{"Ayşe", std::nullopt, std::nullopt}).value();
  // The debit carries the order's id, so the void can find the account and the amount to credit.
  ASSERT_TRUE(ar_debit_order(*db, account.local_id, id, "ord-1", 45.5, std::nullopt, "tezgah satış"));

  ASSERT_TRUE(counter_order_void(*db, id, "musteri_vazgecti", 4, 9));
  // Voiding again succeeds but must not add a second credit, which would leave the account at
  // -45.5.
  ASSERT_TRUE(counter_order_void(*db, id, "musteri_vazgecti", 4, std::nullopt));
  EXPECT_EQ(text(*db, "SELECT group_concat(kind || ' ' || amount || ' ' || note, ' | ') FROM ar_transactions"),
            "debit 45.5 tezgah satış | credit 45.5 tezgah satış iptali (cari geri)");
  EXPECT_EQ(ar_account_get(*db, account.local_id).value().balance, 0.0);
  // The second void kept the approver the first one stored.
  EXPECT_EQ(order_state(), "void musteri_vazgecti 4 9 void,void");
}

TEST_F(CounterVoid, AnOrderWithoutUidHasNoStockToUndo) {
  std::int64_t other = sale({.items = {ItemRow{}}});
  // Reason, staff and approver may all be left out.
  ASSERT_TRUE(counter_order_void(*db, other, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(text(*db, fmt::format("SELECT status FROM orders WHERE local_id = {}", other)), "void");
  // Stock movements are tied to an order by uid, so the single row is still the sale booked in the
  // setup.
  EXPECT_EQ(testing::ledger(*db).size(), 1u);
  EXPECT_EQ(err_counter_order_not_found(12).chain(), "tezgah siparisi bulunamadi veya zaten iptal: 12");
}

TEST_F(CounterVoid, AFailingStepFailsTheVoid) {
  ASSERT_TRUE(
      db->run("CREATE TRIGGER no_moves BEFORE INSERT ON stock_movements BEGIN SELECT RAISE(ABORT, 'ledger "
              "locked'); END"));
  auto tx = db->begin().value();
  // The trigger stops the first ledger insert, and its text reaches the caller unchanged instead
  // of the void reporting success.
  auto r = counter_order_void(*db, id, "stok_yok", 4, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "ledger locked");
}

}  // namespace
}  // namespace morvika::pos
