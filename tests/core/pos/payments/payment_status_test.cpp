/*
 * Checks the figures shown for a check before and after its close: what was paid online and at the
 * till, what remains, and the split by method and provider. It also covers what a reopen needs,
 * namely reversing debits on a customer account and a snapshot of the payments made by the close.
 * The fixture's helpers set up the table, the payments and the account, and some tests run a real
 * session_close first.
 */
#include "pos/payments/payment_status.hpp"

#include <gtest/gtest.h>

#include "pos/accounts/ar_store.hpp"
#include "pos/payments/session_close.hpp"
#include "settlement_fixture.hpp"

namespace morvika::pos {
namespace {

class PaymentStatus : public SettlementTest {
 protected:
  // Flattens the result to "total online prepaid remaining closed", or to the error text, so a
  // single string comparison covers both outcomes.
  std::string status() {
    auto s = session_payment_status(*db, check);
    if (!s) return s.error().chain();
    return fmt::format("{} {} {} {} {}", s->total, s->online_paid, s->prepaid, s->remaining, s->closed);
  }
};

TEST_F(PaymentStatus, WhatIsPaidAndWhatRemains) {
  sql("UPDATE sessions SET total = 100");
  // Online money is held between 0 and the total: 150 counts as 100 and -5 as 0. A negative
  // payment sum also counts as 0. In the third case 20 and 7.255 round to 27.26, leaving 72.74; in
  // the last, 100 - 30 - 90 would be -20 and is reported as 0.
  struct Case {
    double online_paid;
    std::vector<double> payments;
    std::string want;
  } cases[] = {
      {0, {}, "100 0 0 100 false"},
      {150, {}, "100 100 0 0 false"},
      {-5, {20, 7.255}, "100 0 27.26 72.74 false"},
      {30, {-50}, "100 30 0 70 false"},
      {30, {50, 40}, "100 30 90 0 false"},
  };
  for (const auto& c : cases) {
    table_state(c.online_paid);
    for (double p : c.payments) prepaid("nakit", p);
    EXPECT_EQ(status(), c.want) << c.online_paid;
    sql("DELETE FROM session_payments");
  }
  // A closed status changes only the flag; the remaining 100 is still worked out from the
  // payments, not assumed settled.
  table_state(0);
  sql("UPDATE sessions SET status = 'closed'");
  EXPECT_EQ(status(), "100 0 0 100 true");
  EXPECT_EQ(session_payment_status(*db, 999).error().chain(), "adisyon bulunamadi: 999");
}

TEST_F(PaymentStatus, AFailedPaymentSumFailsTheStatus) {
  prepaid("nakit", 20);
  // A sum that cannot be read must not pass for "nothing paid", which would ask the guest for the
  // 20 again.
  break_payment_sums();
  EXPECT_EQ(status(), "önceki tahsilatlar okunamadı: integer overflow");
}

TEST_F(PaymentStatus, BreakdownByMethodThenProvider) {
  auto add = [&](std::string_view method, double amount, std::optional<std::string> provider) {
    sql("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, meal_card_provider) "
        "VALUES(?1, ?2, ?3, '2025-03-07T10:00:00+00:00', '2025-03-07', ?4)",
        check, method, amount, provider);
  };
  add("nakit", 10, std::nullopt);
  add("meal_card", 20, "Sodexo");
  add("meal_card", 5, "Multinet");
  add("nakit", 2.5, std::nullopt);
  add("meal_card", 1, "Sodexo");
  auto rows = session_payment_breakdown(*db, check).value();
  std::vector<std::string> got;
  for (const auto& r : rows)
    got.push_back(fmt::format("{} {} {}", r.method, r.amount, r.meal_card_provider.value_or("-")));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], "nakit 12.5 -");
  // The order of the two providers within meal_card is left open, so the first two rows are
  // compared as a set.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 2),
            (std::set<std::string>{"meal_card 21 Sodexo", "meal_card 5 Multinet"}));
  EXPECT_TRUE(session_payment_breakdown(*db, 999).value().empty());
}

TEST_F(PaymentStatus, ReopeningReversesOnlyTheDebitsNotYetReversed) {
  std::int64_t acc = account(0, std::nullopt);
  ASSERT_TRUE(session_close(*db, check, "account", std::nullopt, 0, acc, std::nullopt));
  EXPECT_TRUE(session_ar_debits_reverse(*db, check, "Masa 12 adisyon geri açıldı — yanlış hesap").value());
  EXPECT_EQ(balance(acc), 0.0);

  reopen();
  // With 80 from the first order this makes the second debit 85, so it can be told from the first
  // debit of 100. The next reversal must credit 85 alone; crediting both again would leave the
  // balance at -100. A third call finds nothing open and returns false.
  sql("UPDATE order_items SET unit_price = 5, line_total = 5 WHERE name_snapshot = 'Künefe'");
  sql("UPDATE orders SET subtotal = 5, total = 5 WHERE local_id != ?1", first_order);
  ASSERT_TRUE(session_close(*db, check, "account", std::nullopt, 0, acc, std::nullopt));
  EXPECT_EQ(balance(acc), 85.0);
  EXPECT_TRUE(session_ar_debits_reverse(*db, check, "ikinci").value());
  EXPECT_FALSE(session_ar_debits_reverse(*db, check, "üçüncü").value());
  EXPECT_EQ(balance(acc), 0.0);
  EXPECT_EQ(text("SELECT group_concat(kind || ' ' || amount || ' ' || note, ' | ') FROM ar_transactions"),
            "debit 100.0 Masa 12 adisyon | credit 100.0 Masa 12 adisyon geri açıldı — yanlış hesap | "
            "debit 85.0 Masa 12 adisyon | credit 85.0 ikinci");
  // A reversal's uid is derived from the id of the debit it undoes, here rows 1 and 3.
  EXPECT_EQ(text("SELECT group_concat(uid) FROM ar_transactions WHERE kind = 'credit'"),
            ar_reversal_uid(1) + "," + ar_reversal_uid(3));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE entity_type = 'ar_tx'"), 4);
}

TEST_F(PaymentStatus, TheReopenSnapshotAndSmallReads) {
  EXPECT_EQ(session_payment_amount_first(*db, check).error().chain(),
            fmt::format("adisyonun tahsilatı bulunamadı: {}", check));
  sql("UPDATE sessions SET service_charge = 12.5, payment_method = 'parcali'");
  prepaid("nakit", 20);
  sql("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, meal_card_provider, "
      "tip_amount, close_entry) VALUES(?1, 'meal_card', 30, '2025-03-07T09:00:00+00:00', '2025-03-07', 'Sodexo', 2.5, "
      "'close')",
      check);
  // The close's rows only: the payment taken before it is not what a reopen undoes.
  EXPECT_EQ(to_text(session_payment_snapshot(*db, check).value()),
            R"([{"amount":30.0,"meal_card_provider":"Sodexo","method":"meal_card","tip":2.5}])");
  EXPECT_EQ(session_payment_amount_first(*db, check).value(), 20.0);
  // The counts and the first amount look at both rows, including the earlier payment that the
  // snapshot leaves out.
  EXPECT_EQ(session_payment_method_count(*db, check).value(), 2);
  EXPECT_EQ(session_payment_method_count(*db, 999).value(), 0);
  EXPECT_EQ(session_service_charge_get(*db, check).value(), 12.5);
  EXPECT_EQ(session_payment_method_get(*db, check).value(), "parcali");
  EXPECT_EQ(session_service_charge_get(*db, 999).error().chain(), "adisyon bulunamadi: 999");
}

}  // namespace
}  // namespace morvika::pos
