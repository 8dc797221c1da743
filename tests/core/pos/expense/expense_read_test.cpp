/*
 * Reads expenses back by day and by id, after writing them straight into the table. Cancelled
 * expenses are hidden from both reads, and the staff name is looked up beside the stored staff id,
 * so it can be missing while the id is there. The tests add their rows first and lock the store
 * for reading afterwards, because add takes the lock itself.
 */
#include "pos/expense/expense_read.hpp"

#include <gtest/gtest.h>

#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"
#include "util/record.hpp"

namespace morvika::pos {
namespace {

class ExpenseReads : public ::testing::Test {
 protected:
  // The lock lasts for one call, so a test must not hold its own while adding. The amount is 12550
  // kuruş, and the running count keeps the uids apart: exp-1, exp-2 and so on.
  std::int64_t add(std::int64_t day, std::int64_t business, std::string_view created_at,
                   std::optional<std::int64_t> staff, bool from_drawer = false) {
    auto db = store.lock();
    auto done = db->run(
        "INSERT INTO expenses(uid, day_session_id, business_id, supplier, category, amount_cents, vat_cents, "
        "payment_method, from_drawer, staff_id, created_at) "
        "VALUES(?1, ?2, ?3, 'Manav', 'tedarik', 12550, 1000, 'nakit', ?4, ?5, ?6)",
        fmt::format("exp-{}", ++count), day, business, from_drawer ? 1 : 0, staff, created_at);
    EXPECT_TRUE(done) << done.error().chain();
    return db->last_insert_rowid();
  }
  testing::TestStore store;
  int count = 0;
};

TEST_F(ExpenseReads, ADayListsItsLiveExpensesNewestFirst) {
  // The lambda is called on the spot so that its lock is released before add needs it.
  std::int64_t cashier = [&] {
    auto db = store.lock();
    return testing::insert_staff_row(*db, "Ayşe", "kasiyer", "x");
  }();
  std::int64_t early = add(1, 1, "2025-03-10T08:00:00+00:00", cashier, true);
  std::int64_t late = add(1, 2, "2025-03-10T15:00:00+00:00", std::nullopt);
  std::int64_t cancelled = add(1, 1, "2025-03-10T16:00:00+00:00", cashier);
  // A later expense of another day, which would come first if the day were not filtered.
  add(2, 1, "2025-03-10T17:00:00+00:00", cashier);
  auto db = store.lock();
  // Cancelling marks the row and does not delete it, so the reads have to leave it out themselves.
  ASSERT_TRUE(db->run("UPDATE expenses SET deleted_at = '2025-03-10T16:30:00+00:00' WHERE local_id = ?1", cancelled));

  auto list = expenses_for_day(*db, 1);
  ASSERT_TRUE(list) << list.error().chain();
  ASSERT_EQ(list->size(), 2u);
  // The order is by time, newest first: 15:00 before 08:00. The 16:00 one is cancelled.
  EXPECT_EQ((*list)[0].local_id, late);
  EXPECT_EQ((*list)[0].business_id, 2);
  EXPECT_EQ((*list)[1].local_id, early);
  EXPECT_EQ(to_text(write_record((*list)[1])),
            fmt::format(R"({{"local_id":{},"uid":"exp-1","day_session_id":1,"business_id":1,"supplier":"Manav",)"
                        R"("invoice_no":null,"category":"tedarik","amount_cents":12550,"vat_cents":1000,)"
                        R"("payment_method":"nakit","from_drawer":true,"paid_to":null,"cash_movement_id":null,)"
                        R"("staff_id":{},"staff_name":"Ayşe","note":null,"created_at":"2025-03-10T08:00:00+00:00"}})",
                        early, cashier));
  // A day without expenses is an empty list, not an error.
  EXPECT_TRUE(expenses_for_day(*db, 9)->empty());

  EXPECT_EQ(expense_get(*db, late)->staff_name, std::nullopt);
  // By id a cancelled expense gives the same error as an id that does not exist.
  EXPECT_EQ(expense_get(*db, cancelled).error().chain(), fmt::format("gider bulunamadı: {}", cancelled));
  EXPECT_EQ(expense_get(*db, 404).error().chain(), "gider bulunamadı: 404");

  // A cashier who was deleted leaves the id and no name.
  ASSERT_TRUE(db->run("DELETE FROM staff WHERE id = ?1", cashier));
  auto orphan = expense_get(*db, early);
  ASSERT_TRUE(orphan);
  EXPECT_EQ(orphan->staff_id, cashier);
  EXPECT_EQ(orphan->staff_name, std::nullopt);
}

TEST_F(ExpenseReads, AColumnOfTheWrongTypeFailsTheRead) {
  std::int64_t id = add(1, 1, "2025-03-10T08:00:00+00:00", std::nullopt);
  auto db = store.lock();
  // SQLite keeps text that is not a number as text, even in an integer column. The read has to
  // fail, since an amount of 0 would pass unnoticed, and one such row fails the day's whole list.
  ASSERT_TRUE(db->run("UPDATE expenses SET amount_cents = 'yüz' WHERE local_id = ?1", id));
  EXPECT_FALSE(expense_get(*db, id));
  EXPECT_FALSE(expenses_for_day(*db, 1));
}

}  // namespace
}  // namespace morvika::pos
