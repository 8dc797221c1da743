/*
 * Covers the writing side of customer accounts: charging an order or a check, reversing an order's
 * charge, testing the credit limit, and queuing rows for sync. A charge adds a ledger row, raises
 * the balance and queues an outbox entry, so many cases check all three together. Uids tie the
 * calls to each other: an order's uid gives its charge's uid, which catches repeats, and the
 * charge's local id gives the reversal's uid. Check charges carry a session id and no order uid,
 * so they are not matched against earlier ones.
 */
#include "pos/accounts/ar_store.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pos/accounts/ar_cards.hpp"
#include "support/db_shape.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::count;
using testing::text;

constexpr std::string_view kBadAmount = "cari borç tutarı negatif/geçersiz olamaz";
constexpr std::string_view kOtherCharge =
    "idempotency anahtari cakisti: bu anahtarla FARKLI bir borç kaydı zaten islendi";

class ArStore : public ::testing::Test {
 protected:
  // The opening balance is written straight into the account row, so it leaves no ledger or outbox
  // entry and the counts in the tests start from zero.
  std::int64_t account(std::string name, double balance = 0) {
    auto a = ar_account_create(*db, ArAccountInput{std::move(name), std::nullopt, std::nullopt});
    EXPECT_TRUE(a) << a.error().chain();
    EXPECT_TRUE(db->run("UPDATE ar_accounts SET balance = ?2 WHERE local_id = ?1", a->local_id, balance));
    return a->local_id;
  }
  double balance(std::int64_t id) {
    return db->query_value<double>("SELECT balance FROM ar_accounts WHERE local_id = ?1", id).value().value();
  }
  std::int64_t tx_rows() { return count(*db, "SELECT COUNT(*) FROM ar_transactions"); }
  std::int64_t tx_outbox_rows() { return count(*db, "SELECT COUNT(*) FROM sync_queue WHERE entity_type = 'ar_tx'"); }

  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

TEST(ArUids, DerivedUidsArePinnedToTheStoreNamespace) {
  // Stored and pushed uids depend on the namespace: these values must never change.
  EXPECT_EQ(ar_reversal_uid(42), "bac9dd77-6017-5f90-9705-ae804de4d95b");
  // A reversal's uid is the derived uid of "ar-rev:" followed by the charge's local id. Changing
  // either part would give an already reversed charge a new uid, and the repeat would no longer be
  // recognised.
  EXPECT_EQ(ar_derived_uid("ar-rev:42"), ar_reversal_uid(42));
  EXPECT_EQ(ar_derived_uid("ord-7f"), "9cae09ee-27ad-5c10-b761-fb35b0bf0f91");
}

TEST_F(ArStore, ZeroChargesAreBookedAndBadAmountsRefused) {
  std::int64_t id = account("Ayşe", 10);
  ASSERT_TRUE(ar_debit_order(*db, id, std::nullopt, std::nullopt, 0.0, 5, "Masa 3 adisyon"));
  // Negative zero compares equal to zero, so it is booked as a zero charge and not refused as
  // negative. The two calls are otherwise identical and still give two rows, because without an
  // order uid nothing marks the second as a repeat.
  ASSERT_TRUE(ar_debit_order(*db, id, std::nullopt, std::nullopt, -0.0, 5, "Masa 3 adisyon"));
  EXPECT_EQ(tx_rows(), 2);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM ar_transactions WHERE amount = 0 AND session_local_id = 5"), 2);
  EXPECT_EQ(balance(id), 10.0);
  EXPECT_EQ(count(*db,
                  "SELECT COUNT(*) FROM sync_queue WHERE entity_type = 'ar_tx' AND "
                  "json_extract(payload_json, '$.data.amount_cents') = 0"),
            2);

  // NaN has to be refused explicitly, because every ordered comparison with it is false and a
  // plain test for "less than zero" would let it through.
  for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto r = ar_debit_order(*db, id, std::nullopt, std::nullopt, bad, 5, "x");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().chain(), kBadAmount);
  }
  EXPECT_EQ(tx_rows(), 2);
}

TEST_F(ArStore, AmountsAreRoundedHalfAwayFromZeroBeforeBooking) {
  std::int64_t id = account("Ali");
  // As doubles, 1.005 and 0.285 lie slightly below the written values, so rounding amount * 100
  // directly would give 1.00 and 0.28. The expected 1.01 and 0.29 need rounding that allows for
  // this binary error.
  ASSERT_TRUE(ar_debit_order(*db, id, std::nullopt, std::nullopt, 1.005, 1, "a"));
  ASSERT_TRUE(ar_debit_order(*db, id, std::nullopt, std::nullopt, 0.285, 1, "b"));
  EXPECT_EQ(text(*db, "SELECT group_concat(amount, ' ') FROM ar_transactions"), "1.01 0.29");
  // The balance is moved by the rounded amounts: 1.01 + 0.29 = 1.30, whereas the raw inputs add up
  // to 1.29.
  EXPECT_EQ(balance(id), 1.3);
}

TEST_F(ArStore, ACounterOrderIsChargedOnceAndAnotherChargeUnderItsUidIsRefused) {
  std::int64_t id = account("Ali");
  std::int64_t other = account("Veli");
  ASSERT_TRUE(ar_debit_order(*db, id, 9, "ord-7f", 45.5, std::nullopt, "tezgah satış"));
  // The same order, account and amount again is a repeat: it succeeds and writes nothing.
  ASSERT_TRUE(ar_debit_order(*db, id, 9, "ord-7f", 45.5, std::nullopt, "tezgah satış"));
  EXPECT_EQ(tx_rows(), 1);
  // The row's own uid is derived from the order's uid, while the original stays readable in
  // order_uid.
  EXPECT_EQ(text(*db, "SELECT uid FROM ar_transactions"), ar_derived_uid("ord-7f"));
  EXPECT_EQ(text(*db, "SELECT order_uid || ' ' || order_local_id FROM ar_transactions"), "ord-7f 9");
  EXPECT_EQ(balance(id), 45.5);

  // One kuruş more, one kuruş less, or another account under the same order uid is a different
  // charge. Each is refused, so a changed order is never taken for a repeat.
  struct Case {
    std::int64_t account;
    double amount;
  } refused[] = {{id, 45.51}, {id, 45.49}, {other, 45.5}};
  for (auto c : refused) {
    auto r = ar_debit_order(*db, c.account, 9, "ord-7f", c.amount, std::nullopt, "tezgah satış");
    ASSERT_FALSE(r) << c.account << " " << c.amount;
    EXPECT_EQ(r.error().chain(), kOtherCharge);
  }
  EXPECT_EQ(tx_rows(), 1);
  // Neither the repeat nor the refusals may queue anything; a second entry would push a charge
  // that the ledger does not hold.
  EXPECT_EQ(tx_outbox_rows(), 1);
  EXPECT_EQ(balance(id), 45.5);
  EXPECT_EQ(balance(other), 0.0);
}

TEST_F(ArStore, MissingAndDeletedAccountsAreNamed) {
  auto missing = ar_debit_order(*db, 7, std::nullopt, std::nullopt, 5, 1, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain(), "cari hesap bulunamadı: 7");

  std::int64_t id = account("Eski");
  ASSERT_TRUE(ar_account_delete(*db, id));
  // Deleting keeps the account row, so a charge can tell a deleted account from a missing one and
  // gives each its own message.
  auto deleted = ar_debit_order(*db, id, 3, "ord-1", 5, std::nullopt, "x");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().chain(), fmt::format("silinmiş cari hesaba borç yazılamaz: {}", id));
  EXPECT_EQ(tx_rows(), 0);

  // Reading still finds a deleted account; a missing one is named.
  EXPECT_EQ(ar_account_get(*db, id).value().name, "Eski");
  EXPECT_EQ(ar_account_get(*db, 77).error().chain(), "cari hesap bulunamadı: 77");
}

TEST_F(ArStore, TheCreditLimitRefusesOnlyAPositiveLimitPassedByMoreThanHalfAKurus) {
  std::int64_t id = account("Ali", 99.99);
  // With a balance of 99.99, a charge of 0.01 reaches 100.00 exactly and passes, while 0.02 makes
  // 100.01 and is over. A limit that is missing, zero or negative means no limit, and a NaN charge
  // is reported as not over.
  struct Case {
    std::optional<double> limit;
    double charge;
    bool over;
  } cases[] = {
      {100, 0.01, false}, {100, 0.02, true}, {100, std::nan(""), false}, {std::nullopt, 1e9, false},
      {0, 1e9, false},    {-5, 1e9, false},  {500, 400.01, false},       {500, 400.02, true},
  };
  for (auto c : cases) {
    ASSERT_TRUE(db->run("UPDATE ar_accounts SET credit_limit = ?2 WHERE local_id = ?1", id, c.limit));
    // The check answers true when the limit would be passed. It is a question, not a booking, so
    // the balance stays at 99.99 for each case.
    EXPECT_EQ(ar_credit_limit_check(*db, id, c.charge).value(), c.over) << c.limit.value_or(-1) << " " << c.charge;
  }
  EXPECT_EQ(ar_credit_limit_check(*db, 404, 1).error().chain(), "cari hesap bulunamadı: 404");
}

TEST_F(ArStore, AnOrderChargeIsReversedOnce) {
  std::int64_t id = account("Ali", 10);
  ASSERT_TRUE(ar_debit_order(*db, id, 9, "ord-9", 25, std::nullopt, "tezgah satış"));
  ASSERT_TRUE(ar_debit_order(*db, id, std::nullopt, std::nullopt, 30, 4, "Masa 4 adisyon"));
  // count() returns the single integer a query yields, so it serves here to fetch the charge's
  // local id, from which the reversal's uid is built.
  std::int64_t debit = count(*db, "SELECT local_id FROM ar_transactions WHERE order_local_id = 9");

  EXPECT_EQ(ar_reverse_order_debit(*db, 9, "tezgah satış iptali (cari geri)").value(), true);
  // A second reversal answers false, not an error, so a caller may repeat it. The balance is 10 +
  // 25 + 30 - 25 = 40, with the 25 given back once.
  EXPECT_EQ(ar_reverse_order_debit(*db, 9, "tezgah satış iptali (cari geri)").value(), false);
  EXPECT_EQ(balance(id), 40.0);
  // The credit keeps the order id of its charge and has no method, since no money was received.
  EXPECT_EQ(text(*db,
                 "SELECT kind || ' ' || amount || ' ' || order_local_id || ' ' || uid || ' ' || "
                 "coalesce(method, '-') || ' ' || note FROM ar_transactions WHERE kind = 'credit'"),
            fmt::format("credit 25.0 9 {} - tezgah satış iptali (cari geri)", ar_reversal_uid(debit)));
  // Two charges and one reversal make three entries; the refused second reversal adds none.
  EXPECT_EQ(tx_outbox_rows(), 3);

  // An order without a charge, and a check's charge, are not an order's debit.
  EXPECT_EQ(ar_reverse_order_debit(*db, 10, "x").value(), false);
  // 4 is the session of the check charge, not an order id. Looking it up as an order must find
  // nothing, or voiding an order could credit an unrelated check.
  EXPECT_EQ(ar_reverse_order_debit(*db, 4, "x").value(), false);
  EXPECT_EQ(tx_rows(), 3);
}

TEST_F(ArStore, TheOutboxPayloadsCarryTheRowAsItStandsWithSortedKeys) {
  std::int64_t id = account("Ali");
  // A fixed account uid lets the whole payload be compared as literal text.
  ASSERT_TRUE(db->run("UPDATE ar_accounts SET uid = 'acc-1', phone = '0555' WHERE local_id = ?1", id));
  ASSERT_TRUE(ar_debit_order(*db, id, 9, "ord-9", 12.345, std::nullopt, "tezgah satış"));
  std::string uid = ar_derived_uid("ord-9");
  // The amount travels as whole cents, 12.345 becoming 1235, and the account is named by its uid
  // because local ids mean nothing on another device.
  EXPECT_EQ(
      text(*db, "SELECT payload_json FROM sync_queue WHERE entity_type = 'ar_tx'"),
      fmt::format(R"({{"created_at":"2025-03-07T11:05:00+00:00","data":{{"account_uid":"acc-1",)"
                  R"("amount_cents":1235,"method":null,"note":"tezgah satış","order_uid":"ord-9","type":"debit"}},)"
                  R"("deleted":false,"idempotency_key":"{0}","kind":"ar_tx","rev":1,"uid":"{0}"}})",
                  uid));
  // The queue's key column puts "ar_tx:" before the uid, while the idempotency_key inside the
  // payload is the bare uid.
  EXPECT_EQ(text(*db, "SELECT idempotency_key || ' ' || operation FROM sync_queue WHERE entity_type = 'ar_tx'"),
            "ar_tx:" + uid + " ar.upsert");

  ASSERT_TRUE(db->run("UPDATE ar_accounts SET credit_limit = 250, is_active = 0 WHERE local_id = ?1", id));
  ASSERT_TRUE(ar_account_enqueue(*db, id));
  // The account's key joins its uid and its rev, so a later revision gets a key of its own,
  // whereas a ledger row is queued under its uid alone.
  EXPECT_EQ(text(*db, "SELECT payload_json FROM sync_queue WHERE entity_type = 'ar_account'"),
            R"({"data":{"credit_limit":250.0,"is_active":false,"name":"Ali","note":null,"phone":"0555"},)"
            R"("deleted":false,"idempotency_key":"acc-1:3","kind":"ar_account","rev":3,"uid":"acc-1",)"
            R"("updated_at":"2025-03-07T11:05:00+00:00"})");

  // Nothing to queue for an unknown uid; an account without a uid cannot be queued.
  ASSERT_TRUE(ar_tx_enqueue(*db, "no-such-uid"));
  EXPECT_EQ(tx_outbox_rows(), 1);
  // Both payloads identify the account by uid. Without one, queuing fails even for a ledger row
  // that exists, so no entry goes out with an account that cannot be matched.
  ASSERT_TRUE(db->run("UPDATE ar_accounts SET uid = NULL WHERE local_id = ?1", id));
  EXPECT_FALSE(ar_tx_enqueue(*db, uid));
  EXPECT_FALSE(ar_account_enqueue(*db, id));
  EXPECT_EQ(ar_account_enqueue(*db, 404).error().chain(), "cari hesap bulunamadı: 404");
}

TEST_F(ArStore, ACheckDebitsAreReadInOrderAndAnUnreadableRowIsAnError) {
  std::int64_t id = account("Ali");
  ASSERT_TRUE(ar_debit_order(*db, id, std::nullopt, std::nullopt, 30, 4, "Masa 4 adisyon"));
  ASSERT_TRUE(ar_debit_order(*db, id, std::nullopt, std::nullopt, 12.5, 4, "Masa 4 kısmi"));
  ASSERT_TRUE(ar_debit_order(*db, id, std::nullopt, std::nullopt, 7, 5, "Masa 5 adisyon"));
  auto debits = ar_session_debits(*db, 4).value();
  // The charge of 7 belongs to session 5 and must be left out.
  ASSERT_EQ(debits.size(), 2u);
  EXPECT_EQ(debits[0], (ArSessionDebit{1, id, 30}));
  EXPECT_EQ(debits[1], (ArSessionDebit{2, id, 12.5}));

  // A blob where a number belongs makes the whole read fail. Skipping row 2 would return 30 as if
  // it were everything charged for the check.
  ASSERT_TRUE(db->run("UPDATE ar_transactions SET amount = x'00' WHERE local_id = 2"));
  EXPECT_FALSE(ar_session_debits(*db, 4));
}

}  // namespace
}  // namespace morvika::pos
