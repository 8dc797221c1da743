/*
 * Checks the two ways a customer's ledger is read: ar_list_transactions, which pages through rows
 * newest first, and ar_aging, which sorts unpaid debt into age buckets. The ageing cases show its
 * order of work: a reversal first cancels its own charge, remaining credit then pays the oldest
 * charges, and what is left falls into a bucket by age. Rows are inserted directly with chosen
 * times, uids and orders, so each expected figure can be worked out by hand.
 */
#include "pos/accounts/ar_statement.hpp"

#include <gtest/gtest.h>

#include "pos/accounts/ar_store.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using namespace std::chrono_literals;

// The helpers write ledger rows alone: they create no account and set no balance. Expected row ids
// rely on insertion order, with the first row getting 1.
class ArLedger : public ::testing::Test {
 protected:
  // A ledger row of account 1 written `age` before now; returns its local id.
  std::int64_t row(std::string_view kind, double amount, std::chrono::seconds age,
                   std::optional<std::int64_t> order = std::nullopt, std::optional<std::string> uid = std::nullopt,
                   std::int64_t account = 1) {
    // A negative age gives a time in the future, which the bucket test uses.
    std::string created = format_store(testing::test_instant() - age);
    return row_at(kind, amount, created, order, uid, account);
  }
  std::int64_t row_at(std::string_view kind, double amount, std::string_view created_at,
                      std::optional<std::int64_t> order = std::nullopt, std::optional<std::string> uid = std::nullopt,
                      std::int64_t account = 1) {
    // The fallback uid is built even when a uid is passed, so serial advances on each call and
    // "u6" belongs to the sixth row whatever uids came before it.
    auto done = db->run(
        "INSERT INTO ar_transactions(account_local_id, kind, amount, order_local_id, created_at, uid) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
        account, kind, amount, order, created_at, uid.value_or(fmt::format("u{}", ++serial)));
    EXPECT_TRUE(done) << done.error().chain();
    return db->last_insert_rowid();
  }
  // Comparing the serialized text pins the field order and the number format along with the
  // values.
  std::string aging(std::int64_t account = 1) { return to_text(write_record(ar_aging(*db, account).value())); }
  std::vector<std::int64_t> listed(std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
    std::vector<std::int64_t> ids;
    auto rows = ar_list_transactions(*db, 1, limit, offset).value();
    for (const auto& r : rows) ids.push_back(r.local_id);
    return ids;
  }

  int serial = 0;
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

TEST_F(ArLedger, TheStatementIsNewestFirstAndPagedWithinBounds) {
  // Rows 1 to 5 are one hour apart, with row 1 the newest. Row 6 below shares row 1's time and
  // must be listed before it, so equal times are ordered by the higher local id.
  for (int i = 0; i < 5; ++i) row("debit", 10, std::chrono::hours(i));
  row_at("credit", 4.005, format_store(testing::test_instant()));  // same time as the newest debit
  row("debit", 1, 1h, std::nullopt, std::nullopt, 2);              // another account

  EXPECT_EQ(listed(std::nullopt, std::nullopt), (std::vector<std::int64_t>{6, 1, 2, 3, 4, 5}));
  // A limit below 1 is raised to 1 and a negative offset counts as 0. With limit 2 and offset 4,
  // rows 6, 1, 2 and 3 are skipped and 4 and 5 remain; an offset past the end gives an empty list.
  struct Case {
    std::optional<std::int64_t> limit, offset;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {0, std::nullopt, {6}}, {-4, std::nullopt, {6}}, {5000, std::nullopt, {6, 1, 2, 3, 4, 5}},
      {2, -3, {6, 1}},        {2, 4, {4, 5}},          {2, 9, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(listed(c.limit, c.offset), c.ids) << c.limit.value_or(0);

  auto rows = ar_list_transactions(*db, 1, 1, std::nullopt).value();
  ASSERT_EQ(rows.size(), 1u);
  // The row was inserted as 4.005 and comes out as 4.01, so amounts are rounded on the way out as
  // well.
  EXPECT_EQ(to_text(write_record(rows[0])),
            R"({"local_id":6,"account_local_id":1,"kind":"credit","amount":4.01,"order_local_id":null,"note":null,)"
            R"("method":null,"created_at":"2025-03-07T11:05:00+00:00","uid":"u6"})");
  // An unknown account gives an empty list, not an error.
  EXPECT_TRUE(ar_list_transactions(*db, 404, std::nullopt, std::nullopt).value().empty());

  // More than 1000 rows: one call answers at most 1000.
  ASSERT_TRUE(
      db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
               "INSERT INTO ar_transactions(account_local_id, kind, amount, created_at, uid) "
               "SELECT 1, 'debit', 1, '2025-01-01T00:00:00+00:00', 'bulk' || i FROM n"));
  EXPECT_EQ(listed(5000, std::nullopt).size(), 1000u);
  // Without a limit the page holds 200 rows.
  EXPECT_EQ(listed(std::nullopt, std::nullopt).size(), 200u);
}

TEST_F(ArLedger, PaymentsPayOffTheOldestChargesFirst) {
  row("debit", 100, 40 * 24h);
  row("debit", 50, 10 * 24h);
  row("credit", 120, 1h);
  // The 120 paid covers the 100 from 40 days ago and 20 of the later 50. The remaining 30 is 10
  // days old, so it falls into d0_30.
  EXPECT_EQ(aging(), R"({"d0_30":30.0,"d31_60":0.0,"d61_90":0.0,"d90_plus":0.0,"total":30.0,"credit":0.0})");
}

TEST_F(ArLedger, AReversalUndoesItsOwnChargeNotTheOldestDebt) {
  row("debit", 20, 100 * 24h, 8);
  row("debit", 80, 5 * 24h, 7);  // the order that was voided
  row("debit", 30, 50 * 24h);
  row("credit", 80, 1h, 7, std::string("ar-rev:2"));
  // The credit's uid and its order both point to the second row, so that 80 disappears and the
  // older debts stay whole: 30 at 50 days and 20 at 100 days.
  EXPECT_EQ(aging(), R"({"d0_30":0.0,"d31_60":30.0,"d61_90":0.0,"d90_plus":20.0,"total":50.0,"credit":0.0})");

  // Without the prefix and without a uid derived from the charge, the same credit is an ordinary payment.
  ASSERT_TRUE(db->run("UPDATE ar_transactions SET uid = ?1 WHERE kind = 'credit'", ar_derived_uid("something else")));
  // Now the 80 pays 20, then 30, then 30 of the newest charge, leaving 50 at 5 days. The credit
  // still carries order 7, so a shared order alone does not make it a reversal.
  EXPECT_EQ(aging(), R"({"d0_30":50.0,"d31_60":0.0,"d61_90":0.0,"d90_plus":0.0,"total":50.0,"credit":0.0})");
}

// This device reverses a charge under a uid derived from the charge's local id, with no prefix.
TEST_F(ArLedger, ALocallyDerivedReversalUndoesExactlyItsCharge) {
  row("debit", 40, 95 * 24h);
  std::int64_t check_charge = row("debit", 60, 45 * 24h);  // a check's charge: no order
  std::int64_t reversal = row("credit", 60, 2h, std::nullopt, ar_reversal_uid(check_charge));
  // The 60 cancels the 45-day charge exactly and leaves the 40 at 95 days. Treated as a plain
  // payment, it would have cleared the 40 first and left 40 in d31_60.
  EXPECT_EQ(aging(), R"({"d0_30":0.0,"d31_60":0.0,"d61_90":0.0,"d90_plus":40.0,"total":40.0,"credit":0.0})");

  // What the reversal holds beyond its charge pays off the oldest debt.
  ASSERT_TRUE(db->run("UPDATE ar_transactions SET amount = 70 WHERE local_id = ?1", reversal));
  // Of the 70, 60 cancels the charge and the other 10 reduces the old debt from 40 to 30.
  EXPECT_EQ(aging(), R"({"d0_30":0.0,"d31_60":0.0,"d61_90":0.0,"d90_plus":30.0,"total":30.0,"credit":0.0})");

  // A uid derived from another account's charge is an ordinary credit here.
  std::int64_t foreign = row("debit", 5, 1h, std::nullopt, std::nullopt, 2);
  row("debit", 15, 100 * 24h, std::nullopt, std::nullopt, 3);
  row("debit", 5, 10 * 24h, std::nullopt, std::nullopt, 3);
  row("credit", 5, 1h, std::nullopt, ar_reversal_uid(foreign), 3);
  // The 5 reduces the 100-day debt from 15 to 10. Account 3's own charge of 5 stays open although
  // its amount matches the credit.
  EXPECT_EQ(aging(3), R"({"d0_30":5.0,"d31_60":0.0,"d61_90":0.0,"d90_plus":10.0,"total":15.0,"credit":0.0})");
}

TEST_F(ArLedger, AgesFallIntoTheirBucketsAtTheBoundaries) {
  // Age counts in whole days, rounded down: 30 days and 23 hours is still 30 and stays in d0_30,
  // and one second short of 91 days is 90 and stays in d61_90. A charge dated in the future counts
  // as new.
  struct Case {
    std::chrono::seconds age;
    std::string bucket;
  } cases[] = {
      {31 * 24h, "d31_60"}, {30 * 24h + 23h, "d0_30"}, {91 * 24h, "d90_plus"}, {91 * 24h - 1s, "d61_90"},
      {61 * 24h, "d61_90"}, {-2 * 24h, "d0_30"},       {0s, "d0_30"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db->exec("DELETE FROM ar_transactions"));
    row("debit", 12.5, c.age);
    auto got = parse_json(aging()).value();
    EXPECT_EQ(got[c.bucket], 12.5) << c.age.count();
    EXPECT_EQ(got["total"], 12.5) << c.age.count();
  }
}

TEST_F(ArLedger, CrumbsCreditsAndUnreadableTimesAreHandled) {
  // Float crumbs of a paid-off charge (0.1 + 0.2 against 0.3) are not debt.
  row("debit", 0.1, 40 * 24h);
  row("debit", 0.2, 35 * 24h);
  row("credit", 0.3, 1h);
  EXPECT_EQ(aging(), R"({"d0_30":0.0,"d31_60":0.0,"d61_90":0.0,"d90_plus":0.0,"total":0.0,"credit":0.0})");

  ASSERT_TRUE(db->exec("DELETE FROM ar_transactions"));
  row("credit", 50, 3 * 24h);
  // A negative debit counts for nothing: the expected credit is exactly 50, neither raised nor
  // lowered by the 5.
  row("debit", -5, 3 * 24h);
  // Paid beyond every charge: the account is in credit, and its ageing says so.
  EXPECT_EQ(aging(), R"({"d0_30":0.0,"d31_60":0.0,"d61_90":0.0,"d90_plus":0.0,"total":-50.0,"credit":50.0})");

  // A charge whose time cannot be read is treated as new. The credit of 50 therefore pays the
  // 200-day charge of 5 first and then 45 of the 70, leaving 25 in d0_30.
  row_at("debit", 70, "dün akşam");
  row("debit", 5, 200 * 24h);
  EXPECT_EQ(aging(), R"({"d0_30":25.0,"d31_60":0.0,"d61_90":0.0,"d90_plus":0.0,"total":25.0,"credit":0.0})");
}

}  // namespace
}  // namespace morvika::pos
