/*
 * Fills a store with orders, checks and payments and compares the per-member sales, the audit
 * totals and the audit log list with worked-out figures. Which day an order belongs to is the main
 * concern: a counter order goes by its own day, or by its creation time if it has none, while a
 * check's orders go by the day their check was settled. The helpers write rows straight into the
 * tables, so a test states the exact day, status and source it needs. The reports then read those
 * rows back through the same store.
 */
#include "pos/staff/staff_reports.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

// An order row with defaults that make it count: a sent counter order from the till on 2025-03-07.
// A test names just the fields that differ, so what it sets is what it is about.
struct Order {
  std::optional<std::int64_t> staff_id;
  double total = 0;
  // Empty is stored as NULL, an order without a business day, which has to be placed by other
  // means.
  std::optional<std::string> day = "2025-03-07";
  std::int64_t check = 0;  // 0: a counter order with a queue number
  std::string status = "sent";
  std::string source = "pos";
  std::optional<std::string> discount_type;
  double discount_applied = 0;
  std::string created_at = "2025-03-07T12:00:00+00:00";
  std::optional<std::string> payment_status;  // "unpaid" while a pay-later order is owed, "paid" once collected
};

class StaffReports : public ::testing::Test {
 protected:
  // Writes one order, and for a check the closed session it belongs to. The store is locked for
  // one statement at a time, so a test must not hold its own guard while calling this.
  void order(const Order& o) {
    std::optional<std::int64_t> queue_no;
    if (o.check == 0) {
      queue_no = 1;
    } else {
      // Several orders may share a check, so a session that already exists is left as it is.
      ASSERT_TRUE(store.lock()->run("INSERT OR IGNORE INTO sessions(local_id, table_id, table_no, status, opened_at) "
                                    "VALUES(?1, 1, 'M1', 'closed', '2025-03-06T12:00:00+00:00')",
                                    o.check));
    }
    ASSERT_TRUE(store.lock()->run(
        "INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, status, source, total, "
        "created_at, day, queue_no, staff_id, discount_type, discount_applied, payment_status) "
        "VALUES(?1, 0, 1, 'T-1', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        o.check, o.status, o.source, o.total, o.created_at, o.day, queue_no, o.staff_id, o.discount_type,
        o.discount_applied, o.payment_status));
  }
  // The amount is always 1 because the reports take their revenue from orders. A payment matters
  // here through the day it settles the check on.
  void payment(std::int64_t check, std::string_view day) {
    ASSERT_TRUE(store.lock()->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, "
                                  "settled_day) VALUES(?1, 'nakit', 1, '2025-03-07T12:00:00+00:00', ?2)",
                                  check, day));
  }
  // The PIN value is a filler, since these tests never check a PIN.
  std::int64_t member(std::string_view name) {
    return testing::insert_staff_row(*store.lock(), name, "kasiyer", "x");
  }

  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
};

// Ali's 99.00 orders each break one condition: voided, staff meal, complimentary, another day, or
// still owed. None may reach his total, which is 10 + 15 = 25 from two orders.
TEST_F(StaffReports, SalesCountTheDaysCounterOrdersAndTheOrdersOfChecksSettledThatDay) {
  std::int64_t ali = member("Ali");
  std::int64_t bora = member("Bora");
  std::int64_t unnamed = member("");
  order({.staff_id = ali, .total = 10});
  order({.staff_id = ali, .total = 99, .status = "void"});
  order({.staff_id = ali, .total = 99, .source = "personel"});
  order({.staff_id = ali, .total = 99, .source = "bedelsiz"});
  order({.staff_id = ali, .total = 99, .day = "2025-03-06"});
  // A pay-later order counts on the day it was collected (its day), not while it is owed.
  order({.staff_id = ali, .total = 99, .payment_status = "unpaid"});
  order({.staff_id = ali, .total = 15, .created_at = "2025-03-05T19:00:00+00:00", .payment_status = "paid"});
  // Check 7 is paid twice on the day and its orders carry the day before: counted once, on the day.
  order({.staff_id = bora, .total = 20.004, .day = "2025-03-06", .check = 7});
  // Check 7 has two payments, so joining orders to payments without care would count each order
  // twice. Expected are 2 orders and 20.004 + 30 = 50.004, shown as 50.00.
  order({.staff_id = bora, .total = 30, .day = "2025-03-06", .check = 7});
  payment(7, "2025-03-07");
  payment(7, "2025-03-07");
  // Check 8 is settled another day.
  order({.staff_id = bora, .total = 500, .check = 8});
  payment(8, "2025-03-08");
  // An order without a member, one with an id that has no row, and one by a member with an empty
  // name share the label "Damgasız" but stay three rows, because the id is what separates them.
  order({.staff_id = std::nullopt, .total = 5});
  order({.staff_id = 404, .total = 4});
  order({.staff_id = unnamed, .total = 3});

  auto rows = staff_sales(*store.lock(), "2025-03-07");
  ASSERT_TRUE(rows) << rows.error().chain();
  // Rows come with the highest revenue first.
  EXPECT_EQ(*rows, (std::vector<StaffSalesRow>{{bora, "Bora", 2, 50},
                                               {ali, "Ali", 2, 25},
                                               {std::nullopt, "Damgasız", 1, 5},
                                               {404, "Damgasız", 1, 4},
                                               {unnamed, "Damgasız", 1, 3}}));
  EXPECT_EQ(to_text(JsonValue<StaffSalesRow>::write(rows->front())),
            R"({"staff_id":2,"name":"Bora","order_count":2,"revenue":50.0})");
  // A day without sales is an empty list, not an error.
  EXPECT_TRUE(staff_sales(*store.lock(), "2024-01-01").value().empty());
}

// The rounding difference is stored once on the check, so it has to go to a single order. Giving
// it to each order, or to a voided one, would make the members' sales differ from the money taken.
TEST_F(StaffReports, AChecksCashRoundingIsSoldWithItsFirstLiveOrder) {
  std::int64_t ali = member("Ali");
  std::int64_t bora = member("Bora");
  // 179.10 paid 179.00 in cash: Bora rang up the first order. Of the second check, paid 40.00 for 39.60, the
  // first order was voided and Ali's is the first that stands.
  order({.staff_id = bora, .total = 159, .day = std::nullopt, .check = 9});
  order({.staff_id = ali, .total = 20.10, .day = std::nullopt, .check = 9});
  order({.staff_id = bora, .total = 5, .day = std::nullopt, .check = 10, .status = "void"});
  order({.staff_id = ali, .total = 39.60, .day = std::nullopt, .check = 10});
  payment(9, "2025-03-07");
  payment(10, "2025-03-07");
  // Check 9: Bora's 159.00 - 0.10 = 158.90, and Ali keeps his 20.10. Check 10: Bora's order is
  // void, so Ali's 39.60 takes the 0.40 and becomes 40.00. Ali's total is 20.10 + 40.00 = 60.10.
  ASSERT_TRUE(
      store.lock()->run("UPDATE sessions SET cash_rounding_diff = CASE local_id WHEN 9 THEN -0.10 ELSE 0.40 END"));

  auto sales = staff_sales(*store.lock(), "2025-03-07");
  ASSERT_TRUE(sales) << sales.error().chain();
  EXPECT_EQ(*sales, (std::vector<StaffSalesRow>{{bora, "Bora", 1, 158.90}, {ali, "Ali", 2, 60.10}}));
  // The audit report has to place the rounding the same way as the sales report. The map compares
  // the figures by name, so the order of rows plays no part here.
  auto audit = staff_audit_report(*store.lock(), "2025-03-07", "2025-03-07");
  ASSERT_TRUE(audit) << audit.error().chain();
  std::map<std::string, double> sold;
  for (const StaffAuditRow& r : *audit) sold[r.staff_name] = r.sales_total;
  EXPECT_EQ(sold, (std::map<std::string, double>{{"Ali", 60.10}, {"Bora", 158.90}}));
}

TEST_F(StaffReports, TheAuditReportSplitsVoidsComplimentaryDiscountsAndSales) {
  std::int64_t ali = member("Ali");
  std::int64_t bora = member("Bora");
  // The two discounts of 15 on Ali's sales add up to 15 in his row, not 30, so the discount type
  // matters. The 9 on his voided order is left out too.
  order({.staff_id = ali, .total = 100, .discount_type = "kampanya", .discount_applied = 15});
  order({.staff_id = ali, .total = 100, .discount_type = "yuzde", .discount_applied = 15});
  order({.staff_id = ali, .total = 40, .status = "void", .discount_applied = 9});
  order({.staff_id = ali, .total = 25, .source = "bedelsiz"});
  order({.staff_id = ali, .total = 12, .source = "personel"});
  // Without a business day an order counts when created inside the range's UTC window (Istanbul).
  order({.staff_id = bora, .total = 60, .day = std::nullopt, .status = "void",
         .created_at = "2025-03-06T21:30:00+00:00"});
  // 20:30 UTC is 23:30 in Istanbul on the 6th, so this order falls outside the range, while the
  // one at 21:30 UTC is 00:30 on the 7th and falls inside.
  order({.staff_id = bora, .total = 70, .day = std::nullopt, .created_at = "2025-03-06T20:30:00+00:00"});
  // Created on the 7th by default, but a business day that is set decides over the creation time,
  // so this order is left out.
  order({.staff_id = bora, .total = 80, .day = "2025-03-08"});
  order({.staff_id = std::nullopt, .total = 7});
  order({.staff_id = 404, .total = 3, .status = "void"});
  // Owed: neither a sale nor a discount yet. Collected today though taken the day before: today's.
  order({.staff_id = bora, .total = 45, .discount_type = "tutar", .discount_applied = 5, .payment_status = "unpaid"});
  order({.staff_id = bora, .total = 30, .discount_type = "tutar", .discount_applied = 2,
         .created_at = "2025-03-05T19:00:00+00:00", .payment_status = "paid"});
  // A check's orders sell on the day of its first settled payment, whatever day they carry.
  order({.staff_id = bora, .total = 11, .day = std::nullopt, .check = 3, .created_at = "2025-03-05T19:00:00+00:00"});
  // Settles check 3 on the 7th, so its 11.00 is sold that day although the order was created on
  // the 5th and has no day of its own.
  payment(3, "2025-03-07");

  auto rows = staff_audit_report(*store.lock(), "2025-03-07", "2025-03-07");
  ASSERT_TRUE(rows) << rows.error().chain();
  // After id and name come voids, complimentary orders, discount and sales. Bora sells 30 + 11 =
  // 41 and Ali gives away 25 + 12 = 37. Unlike the sales report, orders without a member and with
  // unknown id 404 are merged into one row with no id.
  EXPECT_EQ(*rows, (std::vector<StaffAuditRow>{{bora, "Bora", 1, 60, 0, 0, 2, 41},
                                               {ali, "Ali", 1, 40, 2, 37, 15, 200},
                                               {std::nullopt, "Bilinmiyor", 1, 3, 0, 0, 0, 7}}));

  // A day in another format is refused with the offending text, instead of matching nothing and
  // looking like an empty report.
  auto bad = staff_audit_report(*store.lock(), "2025-03-07", "07.03.2025");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "gecersiz gun anahtari: 07.03.2025");
}

// No request means 100; anything else is clamped to 1..500, so 0 and -5 become 1 and 1000 becomes
// 500.
TEST_F(StaffReports, TheAuditListLimitIsHeldBetweenOneAndFiveHundred) {
  struct Case {
    std::optional<std::int64_t> requested;
    std::int64_t limit;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, 100}, {0, 1}, {-5, 1}, {1, 1}, {250, 250}, {500, 500},
                                         {1000, 500}}) {
    // The -999 just labels the case without a request if the expectation fails.
    EXPECT_EQ(audit_log_limit(c.requested), c.limit) << c.requested.value_or(-999);
  }
}

TEST_F(StaffReports, TheAuditListIsNewestFirstWithTheMembersCurrentNames) {
  std::int64_t ali = member("Ali");
  std::int64_t mert = member("Mert");
  // Taken after the members are added, because member() locks the store itself. From here on the
  // test writes and reads through this guard.
  auto db = store.lock();
  ASSERT_TRUE(db->run("INSERT INTO pos_audit_log(action, ref, entity_id, old_value, new_value, reason, staff_id, "
                      "approved_by, created_at) VALUES('reopen', 'A-1', 5, 'closed', 'open', 'hata', ?1, ?2, ?3)",
                      ali, mert, "2025-03-07T10:00:00+00:00"));
  // Member 99 has no row. The entry must still be listed, with its id kept and the name null, so a
  // lookup that dropped unmatched rows would lose it.
  ASSERT_TRUE(db->run("INSERT INTO pos_audit_log(action, staff_id, created_at) VALUES('day_close', 99, ?1)",
                      "2025-03-07T11:00:00+00:00"));
  auto rows = audit_log_list(*db, 100);
  ASSERT_TRUE(rows) << rows.error().chain();
  ASSERT_EQ(rows->size(), 2u);
  // The column ref is written as "reference", and entity_id does not appear in the output. Names
  // come from the staff table when the list is read, not from the log entry.
  EXPECT_EQ(to_text(JsonValue<std::vector<AuditLogRow>>::write(*rows)),
            R"([{"local_id":2,"action":"day_close","reference":null,"old_value":null,"new_value":null,"reason":null,)"
            R"("staff_id":99,"staff_name":null,"approved_by":null,"approver_name":null,)"
            R"("created_at":"2025-03-07T11:00:00+00:00"},)"
            R"({"local_id":1,"action":"reopen","reference":"A-1","old_value":"closed","new_value":"open",)"
            R"("reason":"hata","staff_id":1,"staff_name":"Ali","approved_by":2,"approver_name":"Mert",)"
            R"("created_at":"2025-03-07T10:00:00+00:00"}])");
  EXPECT_EQ(audit_log_list(*db, 1).value().size(), 1u);
}

}  // namespace
}  // namespace morvika::pos
