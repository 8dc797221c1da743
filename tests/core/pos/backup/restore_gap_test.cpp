/*
 * Checks restore_gap, which counts what one store holds and another lacks, and the text and JSON
 * forms of its result. Two stores first get identical rows and must show no gap; then only the
 * till gets more sales, payments, refunds and a closed day, and the totals are compared with
 * figures worked out by hand. Order and session amounts are written in whole lira and refunds in
 * hundredths, while the result is in hundredths throughout.
 */
#include "pos/backup/restore_gap.hpp"

#include <gtest/gtest.h>

#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::TestStore;

class RestoreGapOf : public ::testing::Test {
 protected:
  static void run(TestStore& store, std::string_view sql) { ASSERT_TRUE(store.lock()->exec(sql).has_value()) << sql; }
  void both(std::string_view sql) {
    run(till, sql);
    run(backup, sql);
  }
  // The direction matters: the result is what from has beyond against. If the comparison fails, an
  // empty gap is returned, but the EXPECT has already marked the test as failed, so an empty()
  // check cannot hide it.
  RestoreGap gap(TestStore& from, TestStore& against) {
    auto a = from.lock();
    auto b = against.lock();
    auto g = restore_gap(*a, *b);
    EXPECT_TRUE(g.has_value()) << g.error().chain();
    return g.value_or(RestoreGap{});
  }

  TestStore till;
  TestStore backup;
};

// Rows appended to this must give all fourteen values in this column order.
constexpr std::string_view kOrder =
    "INSERT INTO orders(local_id, tenant_id, session_local_id, table_id, local_order_no, local_order_ref, status, "
    "source, total, created_at, payment_method, cash_amount, card_amount, payment_status) VALUES ";

// The backup holds a counter sale, a pay-later sale still unpaid, a check with a part payment and a closed day.
// The till went on: what it has beyond that is counted by kind, with the money by method.
TEST_F(RestoreGapOf, WhatTheTillHasBeyondTheBackupIsCountedByKindAndMethod) {
  both(std::string(kOrder) +
       "(1, 0, 0, 0, 1, 'A-1', 'sent', 'counter', 50, '2026-12-17T10:00:00+00:00', 'nakit', 50, 0, NULL), "
       "(2, 0, 0, 0, 2, 'A-2', 'sent', 'counter', 30, '2026-12-17T10:01:00+00:00', 'kart', 0, 0, 'unpaid');"
       "INSERT INTO sessions(local_id, table_id, table_no, status, total, opened_at) "
       "VALUES(1, 4, '4', 'open', 425, '2026-12-17T10:02:00+00:00');"
       "INSERT INTO session_payments(id, session_local_id, method, amount, created_at, settled_day) "
       "VALUES(1, 1, 'nakit', 20, '2026-12-17T10:03:00+00:00', '2026-12-17');"
       "INSERT INTO day_sessions(id, z_no, opened_at, closed_at) "
       "VALUES(1, 1, '2026-12-16T06:00:00+00:00', '2026-12-16T23:00:00+00:00');");
  EXPECT_TRUE(gap(till, backup).empty());

  // The void order of 90 and the "personel" order of 60 must add nothing to the totals. The update
  // collects the unpaid order of 30 by card, and closing the first check turns it into a sale.
  run(till,
      std::string(kOrder) +
          "(3, 0, 0, 0, 3, 'A-3', 'sent', 'counter', 70, '2026-12-17T11:00:00+00:00', 'nakit', 70, 0, NULL), "
          "(4, 0, 0, 0, 4, 'A-4', 'void', 'counter', 90, '2026-12-17T11:01:00+00:00', 'nakit', 90, 0, NULL), "
          "(5, 0, 0, 0, 5, 'A-5', 'sent', 'personel', 60, '2026-12-17T11:02:00+00:00', NULL, NULL, NULL, NULL);"
          "UPDATE orders SET payment_status = 'paid', card_amount = 30 WHERE local_id = 2;"
          "UPDATE sessions SET status = 'closed' WHERE local_id = 1;"
          "INSERT INTO session_payments(id, session_local_id, method, amount, created_at, settled_day) VALUES"
          "(2, 1, 'kart', 405, '2026-12-17T11:03:00+00:00', '2026-12-17'),"
          "(3, 2, 'nakit', 10, '2026-12-17T11:04:00+00:00', '2026-12-17');"
          "INSERT INTO sessions(local_id, table_id, table_no, status, opened_at) "
          "VALUES(2, 5, '5', 'open', '2026-12-17T11:04:00+00:00');"
          "INSERT INTO refunds(local_id, order_local_id, day, created_at, amount_cents, method, scope) "
          "VALUES(1, 1, '2026-12-17', '2026-12-17T11:05:00+00:00', 1500, 'nakit', 'partial');"
          "INSERT INTO day_sessions(id, z_no, opened_at, closed_at) "
          "VALUES(2, 2, '2026-12-17T06:00:00+00:00', '2026-12-17T23:00:00+00:00');");
  const RestoreGap lacking = gap(till, backup);
  RestoreGap expected;
  expected.sales = 2;  // the counter sale of 70 and the check closed at 425
  // 70 + 425 = 495 lira. The check counts in full, although 20 of it was already paid in the
  // backup.
  expected.sales_kurus = 49500;
  expected.payments = 2;  // the pay-later sale collected, the part payment on the open check
  // 30 for the pay-later order and 10 on the open check.
  expected.payments_kurus = 4000;
  expected.refunds = 1;
  expected.refunds_kurus = 1500;
  expected.closes = 1;
  // Only money the backup has not seen counts here: cash is 70 + 10 - 15 = 65, and card is 405 +
  // 30 = 435. The check adds 405 and not 425, since its first 20 in cash is in both stores.
  expected.by_method = {{"nakit", 7000 + 1000 - 1500}, {"kart", 40500 + 3000}};
  EXPECT_EQ(lacking, expected);
  EXPECT_EQ(restore_gap_text(lacking), "2 satış, 495,00 TL, 2 ödeme, 40,00 TL, 1 iade, 15,00 TL, 1 gün kapanışı");
  EXPECT_EQ(restore_gap_methods_text(lacking), "nakit 65,00 TL, kart 435,00 TL");
  // The JSON form must carry every field that the comparison looks at, by_method included.
  EXPECT_EQ(restore_gap_from_json(restore_gap_json(lacking)), lacking);

  // The other way round: the backup holds nothing the till lacks.
  EXPECT_TRUE(gap(backup, till).empty());
}

TEST(RestoreGapText, MoneyReadsAsStaffWriteIt) {
  // A dot groups thousands and a comma sets off two decimals, padded with a zero: 5 becomes
  // "0,05". A minus sign stands before the whole amount.
  struct Case {
    std::int64_t kurus;
    std::string_view text;
  } cases[] = {{0, "0,00"}, {5, "0,05"}, {49500, "495,00"}, {100000, "1.000,00"}, {123456789, "1.234.567,89"},
               {-1500, "-15,00"}};
  for (const auto& c : cases) EXPECT_EQ(lira_text(c.kurus), c.text) << c.kurus;
  // An empty gap gives no text at all, not a row of zeros, and an empty Json value reads back as
  // an empty gap.
  EXPECT_EQ(restore_gap_text(RestoreGap{}), "");
  EXPECT_TRUE(restore_gap_from_json(Json()).empty());
}

}  // namespace
}  // namespace morvika::pos
