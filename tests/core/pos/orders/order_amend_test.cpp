/*
 * Checks the rules for changing an order after it was sent: which orders may still be touched,
 * which reasons are accepted, and what happens to totals, stock and the audit log. The base
 * fixture fixes the clock, opens a store and holds its database guard for the whole test, so
 * inserts, calls under test and read-backs share one connection. Rows are mostly written straight
 * into the tables, then the function is called and the stored result is read back. Two derived
 * fixtures add stock items or further businesses on top of that.
 */
#include "pos/orders/order_amend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos/stock/stock_items.hpp"
#include "pos/store/meta.hpp"
#include "support/check_fixture.hpp"
#include "support/db_shape.hpp"
#include "support/drawer_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/staff_fixture.hpp"
#include "support/stock_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::CheckOrderRow;
using testing::count;
using testing::ItemRow;
using testing::ledger;
using testing::text;

// Folds success and failure into one string, so a single comparison checks both that a call was
// refused and with which exact text. A refusal for a different reason then fails the test too.
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? "pass" : r.error().chain();
}

// Members are built in declaration order and destroyed in reverse: the clock is set before the
// store is opened, and the guard is released before the store goes away. Keep that order, because
// db is initialised from store.
class OrderAmend : public ::testing::Test {
 protected:
  std::int64_t order(CheckOrderRow row) { return testing::insert_order_row(*db, row); }
  // ASSERT_TRUE leaves only this helper. A bad statement marks the test as failed, but the calling
  // test body carries on with its next line.
  void sql(std::string_view s) { ASSERT_TRUE(db->run(s)) << s; }
  void add_business(std::int64_t id, std::string_view code) {
    ASSERT_TRUE(
        db->run("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
                "VALUES(?1, 'İşletme', ?2, '#000000', 1, ?1, '2025-01-01T00:00:00+00:00')",
                id, code));
  }
  // Flattens each audit row to "action ref entity_id old new reason". Ordering by local_id lets a
  // test compare the whole log as one vector, so an extra row fails the comparison as well as a
  // missing one.
  std::vector<std::string> audit_rows() {
    auto st =
        db->query("SELECT action, ref, entity_id, old_value, new_value, reason FROM pos_audit_log ORDER BY local_id")
            .value();
    std::vector<std::string> out;
    while (st.step().value()) {
      out.push_back(fmt::format("{} {} {} {} {} {}", st.get_text(0), st.get_text(1), st.get_int(2), st.get_text(3),
                                st.get_text(4), st.get_text(5)));
    }
    return out;
  }

  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

// The closed day is a half-open interval: its opening instant belongs to it, its closing instant
// does not. An order stamped 22:00:00, between this closing and the next opening at 07:00,
// therefore passes.
TEST_F(OrderAmend, AnOrderOfAClosedDayIsRefused) {
  sql("INSERT INTO day_sessions(z_no, opened_at, closed_at) "
      "VALUES(1, '2025-03-06T07:00:00+00:00', '2025-03-06T22:00:00+00:00')");
  testing::open_day_row(*db, "2025-03-07T07:00:00+00:00");
  constexpr std::string_view kClosed = "Kapalı güne ait sipariş değiştirilemez — gerekiyorsa iade kullanın";
  struct Case {
    const char* created_at;
    std::string want;
  } cases[] = {
      {"2025-03-06T07:00:00+00:00", std::string(kClosed)},  // the closed day's first instant
      {"2025-03-06T21:59:59+00:00", std::string(kClosed)},
      {"2025-03-06T22:00:00+00:00", "pass"},  // the closing instant is no longer that day
      {"2025-03-06T06:59:59+00:00", "pass"},  // before any day
      {"2025-03-07T09:00:00+00:00", "pass"},  // the open day
  };
  for (const auto& c : cases) {
    std::int64_t id = order({.created_at = c.created_at});
    EXPECT_EQ(outcome(ensure_order_day_not_closed(*db, id)), c.want) << c.created_at;
  }
  // An id without an order passes this guard, so reporting a missing order is left to the caller.
  EXPECT_EQ(outcome(ensure_order_day_not_closed(*db, 999)), "pass");
}

// Matching is case-sensitive and has no fallback, so the capital in 'Stok_yok' is enough for a
// refusal.
TEST_F(OrderAmend, ReasonCodesAreExactAndTheRefusalListsThem) {
  for (auto r : kVoidReasons) EXPECT_TRUE(validate_void_reason(r)) << r;
  for (auto r : kCompReasons) EXPECT_TRUE(validate_comp_reason(r)) << r;
  EXPECT_EQ(outcome(validate_void_reason("Stok_yok")),
            "gecersiz gerekce: 'Stok_yok' (izinli: yanlis_giris, musteri_vazgecti, stok_yok, hazirlandi_zayi, diger)");
  // The two lists are separate: this code is valid for a comp but not for a void, while 'diger'
  // appears in both.
  EXPECT_EQ(outcome(validate_void_reason("musteri_sikayeti")),
            "gecersiz gerekce: 'musteri_sikayeti' (izinli: yanlis_giris, musteri_vazgecti, stok_yok, hazirlandi_zayi, "
            "diger)");
  EXPECT_EQ(outcome(validate_comp_reason("")),
            "gecersiz ikram gerekcesi: '' (izinli: musteri_sikayeti, bekleme_gecikme, yanlis_urun, sadakat_jesti, "
            "tanitim_deneme, diger)");
}

TEST_F(OrderAmend, TheDiscountCapabilityGuard) {
  EXPECT_EQ(outcome(ensure_cap_discount(*db)), "pass");
  // The guard passed above without this test setting the key; a stored "0" switches the capability
  // off.
  ASSERT_TRUE(meta_set(*db, "cap_discount", "0"));
  EXPECT_EQ(outcome(ensure_cap_discount(*db)), "Bu işlem için yetkiniz yok (indirim/ikram kapalı)");
}

TEST_F(OrderAmend, TotalsFollowTheLiveLinesAndTheLastVoidedLineVoidsTheOrder) {
  // The subtotal starts at 2 x 20 + 1 x 30 = 70 with a discount of 50, which is more than the
  // second line alone is worth.
  std::int64_t id = order(
      {.discount_applied = 50, .items = {ItemRow{.qty = 2, .unit_price = 20}, ItemRow{.qty = 1, .unit_price = 30}}});
  auto state = [&] {
    return text(*db, fmt::format("SELECT status || ' ' || subtotal || ' ' || discount_applied || ' ' || total "
                                 "FROM orders WHERE local_id = {}",
                                 id));
  };
  // Voids the 2 x 20 line. The live subtotal falls to 30, the discount of 50 is cut to 30 and the
  // total stops at 0 instead of going to -20. One live line is left, so the status stays 'sent'.
  sql("UPDATE order_items SET status = 'void' WHERE local_id = (SELECT MIN(local_id) FROM order_items)");
  ASSERT_TRUE(order_recompute_totals(*db, id));
  EXPECT_EQ(state(), "sent 30.0 30.0 0.0");

  // Without a WHERE this voids every line in the table, so the next order has to be inserted after
  // it. With no live line the order itself becomes 'void'; the discount keeps its last value of 30
  // although the subtotal is 0.
  sql("UPDATE order_items SET status = 'void'");
  ASSERT_TRUE(order_recompute_totals(*db, id));
  EXPECT_EQ(state(), "void 0.0 30.0 0.0");

  // A discount that fits is left alone: 3 x 19.99 = 59.97, less 5 gives 54.97.
  std::int64_t plain = order({.discount_applied = 5, .items = {ItemRow{.qty = 3, .unit_price = 19.99}}});
  ASSERT_TRUE(order_recompute_totals(*db, plain));
  EXPECT_EQ(text(*db, fmt::format("SELECT subtotal || ' ' || total FROM orders WHERE local_id = {}", plain)),
            "59.97 54.97");
}

TEST_F(OrderAmend, SmallReads) {
  std::int64_t check = testing::insert_check(*db, 1, "5");
  // The total is set by hand because the read takes it from the session row, while the paid sum
  // comes from the payments: 30 + 12.5 = 42.5 over both methods.
  sql("UPDATE sessions SET total = 100");
  testing::insert_payment(*db, check, "nakit", 30, "2025-03-07T10:00:00+00:00");
  testing::insert_payment(*db, check, "kart", 12.5, "2025-03-07T10:00:00+00:00");
  EXPECT_EQ(session_total_and_paid(*db, check).value(), std::make_pair(100.0, 42.5));
  // An unknown check has no total: a failed read, never a total of 0.
  auto unknown = session_total_and_paid(*db, 77);
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error().chain(), ::testing::HasSubstr("gecersiz sutun turu Null"));
  EXPECT_TRUE(session_exists(*db, check).value());
  EXPECT_FALSE(session_exists(*db, 77).value());

  // The read has three outcomes: the id of the menu item, an empty value for a line that has none,
  // and an error when the line itself does not exist. Callers must not treat the last two alike.
  std::int64_t id =
      order({.items = {ItemRow{.menu_item_id = 4}, ItemRow{}, ItemRow{.qty = 2, .menu_item_id = 6, .status = "void"}}});
  EXPECT_EQ(order_item_menu_item_id(*db, testing::order_item_id(*db, id, 0)).value(), 4);
  EXPECT_EQ(order_item_menu_item_id(*db, testing::order_item_id(*db, id, 1)).value(), std::nullopt);
  EXPECT_EQ(order_item_menu_item_id(*db, 999).error().chain(), "sipariş kalemi bulunamadı: 999");
  EXPECT_EQ(err_item_not_in_order(12).chain(), "kalem bu siparise ait degil: 12");
}

// Both items start at 10. Deltas are signed, so a sale is booked as a negative number, and book()
// ties each movement to "ord-1", the key by which restore and waste find them.
class OrderStock : public OrderAmend {
 protected:
  void SetUp() override {
    flour = testing::insert_stock_item(*db, {.name = "Un", .qty = 10});
    cheese = testing::insert_stock_item(*db, {.name = "Peynir", .qty = 10});
  }
  void book(std::int64_t item, double delta, std::string_view reason) {
    ASSERT_TRUE(stock_movement_apply(*db, item, delta, reason, "ord-1", "2025-03-07T10:00:00+00:00"));
  }
  double on_hand(std::int64_t item) { return stock_item_get(*db, item).value().qty_on_hand; }

  std::int64_t flour = 0;
  std::int64_t cheese = 0;
};

// Restore gives back sales net of earlier voids for this order. Flour ends at 10 - 3 + 1 + 3 = 11
// and cheese at 10 - 0.5 - 1 - 2 + 0.5 = 7; the waste and the other order's sale stay booked.
TEST_F(OrderStock, RestoreUndoesWhatTheOrderStillConsumesOnce) {
  book(flour, -3, "sale");
  book(cheese, -0.5, "sale");
  book(flour, 1, "refund_restock");  // refunds are not the order's consumption
  book(cheese, -1, "waste");
  ASSERT_TRUE(stock_movement_apply(*db, cheese, -2, "sale", "ord-other", "2025-03-07T10:00:00+00:00"));

  ASSERT_TRUE(order_stock_restore(*db, "ord-1"));
  // The first call's void rows now cancel the sales, so the repeat adds nothing: five booked rows
  // plus two voids make seven.
  ASSERT_TRUE(order_stock_restore(*db, "ord-1"));
  auto rows = ledger(*db);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[5], fmt::format("{} 3 void", flour));
  EXPECT_EQ(rows[6], fmt::format("{} 0.5 void", cheese));
  EXPECT_EQ(on_hand(flour), 11);
  EXPECT_EQ(on_hand(cheese), 7);
  EXPECT_EQ(text(*db, "SELECT DISTINCT ref_order_uid FROM stock_movements WHERE reason = 'void'"), "ord-1");
}

TEST_F(OrderStock, WasteBooksWhatTheRestoreGaveBackOnce) {
  // An earlier amendment gave one flour back without waste; the void that follows wastes what is left.
  book(flour, -3, "sale");
  book(cheese, -1.5, "sale");
  book(flour, 1, "void");
  // Restore has to run first, because its returned amounts are what waste books. Flour has 3 - 1 =
  // 2 left to give back, cheese 1.5.
  auto given = order_stock_restore(*db, "ord-1");
  ASSERT_TRUE(given);
  EXPECT_EQ(given.value(), (StockAmounts{{flour, 2}, {cheese, 1.5}}));
  ASSERT_TRUE(order_stock_waste(*db, "ord-1", given.value()));
  auto rows = ledger(*db);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[5], fmt::format("{} -2 waste", flour));
  EXPECT_EQ(rows[6], fmt::format("{} -1.5 waste", cheese));
  // Stock ends as if what the order still consumed had been used.
  EXPECT_EQ(on_hand(flour), 8);
  EXPECT_EQ(on_hand(cheese), 8.5);
  // Nothing is left to give back, so nothing is wasted again.
  given = order_stock_restore(*db, "ord-1");
  ASSERT_TRUE(given);
  ASSERT_TRUE(order_stock_waste(*db, "ord-1", given.value()));
  EXPECT_EQ(ledger(*db).size(), 7u);
}

// Business 1 is not added here; the expected audit text shows that it already exists with the
// label A.
class CrossBusinessAudit : public OrderAmend {
 protected:
  void SetUp() override {
    add_business(2, "T");
    add_business(3, "K");
  }
};

TEST_F(CrossBusinessAudit, AnAmendmentMovingValueBetweenBusinessesIsRecorded) {
  std::int64_t two = order({.uid = "ord-a", .items = {ItemRow{.business_id = 1}, ItemRow{.business_id = 2}}});
  // Two other businesses have live lines here, so no single receiver can be named and the audit
  // row shows "?" in place of a label.
  std::int64_t three = order({.uid = "ord-b",
                              .items = {ItemRow{.business_id = 1}, ItemRow{.business_id = 2}, ItemRow{.business_id = 3},
                                        ItemRow{.business_id = 3, .status = "void"}}});
  std::int64_t same = order({.uid = "ord-c", .items = {ItemRow{.business_id = 1}, ItemRow{.business_id = 1}}});

  // The removed 1250 is recorded against business 1 as the old value and against the one other
  // business as the new value, giving "A:1250" and "T:1250".
  audit_cross_business_amend(*db, two, 1, 1250, "yanlis_giris", "ord-a");
  audit_cross_business_amend(*db, three, 1, 300, "stok_yok", "ord-b");
  audit_cross_business_amend(*db, same, 1, 500, "diger", "ord-c");  // no other business
  audit_cross_business_amend(*db, two, 1, 0, "diger", "ord-a");     // nothing removed
  EXPECT_EQ(audit_rows(),
            (std::vector<std::string>{fmt::format("cross_business_amend ord-a {} A:1250 T:1250 yanlis_giris", two),
                                      fmt::format("cross_business_amend ord-b {} A:300 ?:300 stok_yok", three)}));

  // A business that cannot be read is named by its id.
  sql("DELETE FROM businesses WHERE id = 2");
  EXPECT_EQ(business_label(*db, 2), "2");
  EXPECT_EQ(business_label(*db, 3), "K");
}

TEST_F(CrossBusinessAudit, NothingInSingleBusinessModeAndAFailedWriteIsOnlyLogged) {
  std::int64_t id = order({.uid = "ord-a", .items = {ItemRow{.business_id = 1}, ItemRow{.business_id = 2}}});
  // With a single active business left nothing is recorded, even though the order's lines still
  // belong to two businesses.
  sql("UPDATE businesses SET is_active = 0 WHERE id IN (2, 3)");
  audit_cross_business_amend(*db, id, 1, 1250, "diger", "ord-a");
  EXPECT_TRUE(audit_rows().empty());

  sql("UPDATE businesses SET is_active = 1");
  // Reactivating the businesses makes the call reach its insert again, and the trigger then aborts
  // that insert. The failure shows up as one warning carrying the database's message.
  sql("CREATE TRIGGER no_audit BEFORE INSERT ON pos_audit_log BEGIN SELECT RAISE(ABORT, 'audit full'); END");
  testing::ScopedLogCapture logs;
  audit_cross_business_amend(*db, id, 1, 1250, "diger", "ord-a");
  EXPECT_TRUE(audit_rows().empty());
  EXPECT_EQ(logs.messages(log::Level::warn),
            std::vector<std::string>{"cross_business_amend audit_log yazılamadı: audit full"});
}

}  // namespace
}  // namespace morvika::pos
