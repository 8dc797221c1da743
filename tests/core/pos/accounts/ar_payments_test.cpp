/*
 * Exercises ar_record_payment and ar_record_debit through a test store, then reads the stored rows
 * back with SQL. Most cases follow one path: a call goes in through pay() or ar_record_debit, the
 * returned account or the exact error text is checked, and the ledger (ar_transactions), the
 * outbox (sync_queue) and pos_audit_log are inspected for what was or was not written. The fixture
 * holds two accounts and a fixed clock, so balances and timestamps can be compared literally.
 */
#include "pos/accounts/ar_payments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pos/accounts/ar_cards.hpp"
#include "pos/store/meta.hpp"
#include "support/db_shape.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::count;
using testing::text;

constexpr std::string_view kPositivePayment = "tahsilat tutarı pozitif olmalı";
// The whole error chain is compared with this text, so any wrapping added around the message
// breaks the tests as well.
constexpr std::string_view kOtherRecord = "idempotency anahtari cakisti: bu anahtarla FARKLI bir kayit zaten islendi";

class ArMoney : public ::testing::Test {
 protected:
  // The second account exists so that a key used on one account can be replayed against another.
  ArMoney() {
    account = ar_account_create(*db, ArAccountInput{"Ali", std::nullopt, std::nullopt}).value().local_id;
    other = ar_account_create(*db, ArAccountInput{"Veli", std::nullopt, std::nullopt}).value().local_id;
  }
  // A "nakit" payment is refused until such a row exists; "kart" and payments without a method go
  // through without it.
  void open_day() {
    ASSERT_TRUE(db->exec("INSERT INTO day_sessions(z_no, opened_at) VALUES(1, '2025-03-07T06:00:00+00:00')"));
  }
  void set_balance(double b) {
    ASSERT_TRUE(db->run("UPDATE ar_accounts SET balance = ?2 WHERE local_id = ?1", account, b));
  }
  // An id of 0 stands for the fixture's main account. The note is padded on purpose: the ledger
  // must hold "elden", which shows that notes are trimmed before storing.
  Result<ArAccount> pay(double amount, std::optional<std::string> method = std::nullopt,
                        std::optional<std::string> idem = std::nullopt, std::int64_t who = 0) {
    return ar_record_payment(*db, who == 0 ? account : who, amount, method, std::string(" elden "), idem);
  }
  std::int64_t ledger() { return count(*db, "SELECT COUNT(*) FROM ar_transactions"); }
  std::int64_t tx_outbox() { return count(*db, "SELECT COUNT(*) FROM sync_queue WHERE entity_type = 'ar_tx'"); }

  // Members are built in this order: the clock is fixed before the store is created, and the guard
  // needs the store. They are destroyed in reverse, so the lock is released while the store still
  // exists.
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
  std::int64_t account = 0;
  std::int64_t other = 0;
};

TEST_F(ArMoney, APaymentChecksItsAmountBeforeTheLogin) {
  // With a staff row present but nobody logged in, a valid payment is refused for the missing
  // login. A bad amount must still answer with the amount error, which proves that check runs
  // first.
  testing::insert_staff_row(*db, "Kasiyer", "kasiyer", "x");
  for (double bad : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(pay(bad).error().chain(), kPositivePayment) << bad;
  }
  EXPECT_EQ(pay(5).error().chain(), "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");
  EXPECT_EQ(ledger(), 0);
}

TEST_F(ArMoney, OnlyCashAndCardAreMethodsAndCashNeedsAnOpenDay) {
  struct Case {
    std::optional<std::string> method;
    // Holds the stored method, with "-" for NULL, or the error chain after "err ". Surrounding
    // blanks are trimmed and an empty method is stored as NULL, but case matters: "Nakit" is
    // refused.
    std::string stored_or_error;
  } before_day[] = {
      {" kart ", "kart"},
      {"", "-"},
      {std::nullopt, "-"},
      {"Nakit", "err gecersiz tahsilat yontemi: Nakit"},
      {" havale ", "err gecersiz tahsilat yontemi: havale"},
      {"nakit", "err POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)"},
  };
  for (const auto& c : before_day) {
    // Clearing the ledger leaves at most the row of the current case, so the SELECT below cannot
    // pick up an earlier one.
    ASSERT_TRUE(db->exec("DELETE FROM ar_transactions"));
    auto r = pay(10, c.method);
    std::string got = r ? text(*db, "SELECT coalesce(method, '-') FROM ar_transactions") : "err " + r.error().chain();
    EXPECT_EQ(got, c.stored_or_error) << c.method.value_or("(none)");
  }
  open_day();
  ASSERT_TRUE(pay(10, "nakit"));
  // The count of 1 also shows that the "nakit" attempt made before the day was opened left no row.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM ar_transactions WHERE method = 'nakit' AND origin_local = 1"), 1);
}

TEST_F(ArMoney, APaymentLowersTheBalanceEvenBelowZeroAndQueuesItsRow) {
  set_balance(100);
  // 100 - 150 gives -50: a payment larger than the debt is accepted and leaves the customer in
  // credit.
  ArAccount after = pay(150, "kart").value();
  EXPECT_EQ(after.balance, -50.0);
  EXPECT_EQ(text(*db, "SELECT kind || ' ' || amount || ' ' || note || ' ' || created_at FROM ar_transactions"),
            "credit 150.0 elden 2025-03-07T11:05:00+00:00");
  EXPECT_EQ(tx_outbox(), 1);

  // An amount that rounds to no kuruş is no payment; one that rounds up to a kuruş is one.
  EXPECT_EQ(pay(0.004).error().chain(), kPositivePayment);
  // One kuruş above a billion is refused, and the message repeats the amount with both decimals.
  EXPECT_EQ(pay(1e9 + 0.01).error().chain(), "tutar çok büyük: 1000000000.01");
  ASSERT_TRUE(pay(0.005));
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM ar_transactions WHERE amount = 0"), 0);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM ar_transactions WHERE amount = 0.01"), 1);
}

TEST_F(ArMoney, ARepeatedPaymentKeyWritesOnce) {
  set_balance(100);
  ASSERT_TRUE(pay(40, "kart", " tek-sefer "));
  // The key is trimmed and 40.004 rounds to 40.00, so this is the same record as before. The call
  // succeeds without writing, and the balance stays at 100 - 40 = 60.
  ArAccount again = pay(40.004, "kart", "tek-sefer").value();
  EXPECT_EQ(again.balance, 60.0);
  EXPECT_EQ(text(*db, "SELECT uid FROM ar_transactions"), "tek-sefer");

  // One kuruş of difference, or another account on the next line, makes it a different record
  // under a used key, which is an error and not a silent repeat.
  EXPECT_EQ(pay(40.01, "kart", "tek-sefer").error().chain(), kOtherRecord);
  EXPECT_EQ(pay(40, "kart", "tek-sefer", other).error().chain(), kOtherRecord);
  ASSERT_TRUE(ar_account_delete(*db, other));
  // For a payment, a deleted account gets the same answer as one that never existed.
  EXPECT_EQ(pay(40, "kart", "yeni", other).error().chain(), fmt::format("cari hesap bulunamadı: {}", other));
  EXPECT_EQ(pay(40, "kart", std::nullopt, 404).error().chain(), "cari hesap bulunamadı: 404");
  EXPECT_EQ(ledger(), 1);
  EXPECT_EQ(tx_outbox(), 1);
}

TEST_F(ArMoney, AManualChargeNeedsAReasonAndIsAudited) {
  // A missing note and one of blanks alone are refused alike, because the note is trimmed before
  // it is tested.
  for (auto note : {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
    EXPECT_EQ(ar_record_debit(*db, account, 10, note).error().chain(), "manuel borç için gerekçe (not) zorunludur");
  }
  EXPECT_EQ(ar_record_debit(*db, account, 0, std::string("x")).error().chain(), "borç tutarı pozitif olmalı");
  EXPECT_EQ(ar_record_debit(*db, 404, 5, std::string("x")).error().chain(), "cari hesap bulunamadı: 404");

  meta_set(*db, "active_staff_id", "3").value();
  ArAccount a = ar_record_debit(*db, account, 12.345, std::string(" kırık bardak ")).value();
  EXPECT_EQ(a.balance, 12.35);
  // The charge was given no key, so its uid is read back here to check that the audit row's ref
  // points to this ledger row.
  std::string uid = text(*db, "SELECT uid FROM ar_transactions");
  EXPECT_EQ(text(*db,
                 "SELECT kind || ' ' || amount || ' ' || note || ' ' || coalesce(method, '-') FROM "
                 "ar_transactions"),
            "debit 12.35 kırık bardak -");
  // staff_id comes from the active_staff_id setting. new_value is 12.35, which here is both the
  // rounded charge and the new balance, since the account started at 0.
  EXPECT_EQ(text(*db,
                 "SELECT action || '|' || ref || '|' || entity_id || '|' || coalesce(old_value, '-') || '|' || "
                 "new_value || '|' || reason || '|' || staff_id || '|' || coalesce(approved_by, '-') "
                 "FROM pos_audit_log"),
            fmt::format("ar_debit|{}|{}|-|12.35|kırık bardak|3|-", uid, account));
  EXPECT_EQ(tx_outbox(), 1);
}

// The answer is read before the commit: when it cannot be read, the charge is not stored either, so the
// cashier's retry cannot charge twice.
TEST_F(ArMoney, AChargeWhoseAnswerCannotBeReadLeavesNothing) {
  // A blob in the name column makes the account row unreadable as text while the row itself still
  // exists, so the failure comes from reading the account and is reported as an account not found.
  ASSERT_TRUE(db->run("UPDATE ar_accounts SET name = x'41' WHERE local_id = ?1", account));
  EXPECT_EQ(ar_record_debit(*db, account, 20, std::string("x")).error().chain(),
            fmt::format("cari hesap bulunamadı: {}", account));
  EXPECT_EQ(pay(20, "kart").error().chain(), fmt::format("cari hesap bulunamadı: {}", account));
  EXPECT_EQ(ledger(), 0);
  EXPECT_EQ(tx_outbox(), 0);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM pos_audit_log"), 0);
  EXPECT_EQ(count(*db, fmt::format("SELECT balance FROM ar_accounts WHERE local_id = {}", account)), 0);
}

}  // namespace
}  // namespace morvika::pos
