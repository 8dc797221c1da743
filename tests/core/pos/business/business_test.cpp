/*
 * Tests for reading the business registry: single rows, the ordered list, the active count and the
 * default business. Each test starts from a fresh store that already holds business 1, adds rows
 * through the fixture and then changes them with plain SQL. The list and single reads report
 * failures, while the count and the default fall back to 1 when the table cannot be read.
 */
#include "pos/business/business.hpp"

#include <gtest/gtest.h>

#include "support/test_store.hpp"
#include "util/json.hpp"
#include "util/record.hpp"

namespace morvika::pos {
namespace {

class BusinessRegistry : public ::testing::Test {
 protected:
  // Takes the store's lock for itself, so the tests call it before taking their own. The name is
  // made from the id: add(2, 0) stores "İşletme 2".
  void add(std::int64_t id, std::int64_t sort_order, bool active = true) {
    auto db = store.lock();
    ASSERT_TRUE(
        db->run("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
                "VALUES(?1, ?2, 'B', '#000000', ?3, ?4, '2025-01-01T00:00:00+00:00')",
                id, "İşletme " + std::to_string(id), active ? 1 : 0, sort_order));
  }
  testing::TestStore store;
};

TEST_F(BusinessRegistry, AFreshDatabaseHoldsBusinessOne) {
  auto db = store.lock();
  auto list = business_list(*db).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, 1);
  EXPECT_EQ(list[0].name, "İşletme 1");
  EXPECT_EQ(list[0].short_code, "A");
  EXPECT_EQ(list[0].color, "#C2612D");
  EXPECT_TRUE(list[0].is_active);
  EXPECT_EQ(business_active_count(*db), 1);
  EXPECT_EQ(business_default_id(*db), 1);
}

TEST_F(BusinessRegistry, TheDefaultFollowsSortOrderAndOnlyActiveBusinesses) {
  // Both businesses now have sort_order 0, so the lower id decides and business 1 comes first.
  add(2, 0);
  {
    auto db = store.lock();
    auto list = business_list(*db).value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[1].id, 2);
    EXPECT_EQ(business_default_id(*db), 1);
    EXPECT_EQ(business_active_count(*db), 2);
    // 0 sorts before 5, so business 2 now leads both the list and the default.
    ASSERT_TRUE(db->run("UPDATE businesses SET sort_order = 5 WHERE id = 1"));
    EXPECT_EQ(business_default_id(*db), 2);
    EXPECT_EQ(business_list(*db).value()[0].id, 2);
    // With no active business left the count is truly 0, but the default still answers 1, although
    // business 2 sorts first.
    ASSERT_TRUE(db->run("UPDATE businesses SET is_active = 0"));
    EXPECT_EQ(business_default_id(*db), 1);
    EXPECT_EQ(business_active_count(*db), 0);
  }
}

TEST_F(BusinessRegistry, ADatabaseFailureAnswersOne) {
  // Three businesses are active, so a count of 1 below can only be the fallback and not the real
  // number.
  add(2, 0);
  add(3, 0);
  auto db = store.lock();
  ASSERT_TRUE(db->exec("DROP TABLE businesses"));
  EXPECT_EQ(business_active_count(*db), 1);
  EXPECT_EQ(business_default_id(*db), 1);
  EXPECT_FALSE(business_list(*db));
}

TEST_F(BusinessRegistry, ReadsPrinterTargetTrimmedAndAMissingUidAsEmpty) {
  add(2, 1, false);
  auto db = store.lock();
  // A target of blanks only reads as none, and a NULL uid reads as an empty string instead of
  // failing the row.
  ASSERT_TRUE(db->run("UPDATE businesses SET printer_target = '  ', uid = NULL WHERE id = 1"));
  ASSERT_TRUE(db->run("UPDATE businesses SET printer_target = ' bar ' WHERE id = 2"));
  Business one = business_get(*db, 1).value();
  EXPECT_EQ(one.printer_target, std::nullopt);
  EXPECT_EQ(one.uid, "");
  EXPECT_EQ(to_text(JsonValue<Business>::write(one)),
            R"({"id":1,"name":"İşletme 1","short_code":"A","color":"#C2612D","is_active":true,"sort_order":0,)"
            R"("server_id":null,"uid":"","printer_target":null})");
  Business two = business_get(*db, 2).value();
  EXPECT_FALSE(two.is_active);
  EXPECT_EQ(two.printer_target, std::optional<std::string>("bar"));
  auto missing = business_get(*db, 99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "işletme bulunamadı: 99");
}

TEST_F(BusinessRegistry, AValueOfTheWrongTypeFailsTheReadAndTheWholeList) {
  add(2, 1);
  auto db = store.lock();
  // SQLite keeps text that it cannot convert in an integer column, so the write succeeds and the
  // fault shows only on reading.
  ASSERT_TRUE(db->run("UPDATE businesses SET sort_order = 'ikinci' WHERE id = 2"));
  EXPECT_TRUE(business_get(*db, 1));
  auto two = business_get(*db, 2);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(), "gecersiz sutun turu Text: sira 5, ad sort_order");
  // One unreadable row fails the whole list; it is not skipped, which would hide a business.
  EXPECT_FALSE(business_list(*db));
}

}  // namespace
}  // namespace morvika::pos
