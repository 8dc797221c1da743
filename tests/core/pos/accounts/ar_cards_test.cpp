/*
 * Checks how customer accounts are created, edited, deleted and given a credit limit, together
 * with the sync_queue row that carries each change outwards. Changes raise the account's rev, and
 * repeated ones update a single pending row whose key ends in the latest rev. The fixture holds
 * the store's lock for the whole test and uses that one connection both for the calls under test
 * and for the SQL that inspects their effect. Some tests also prepare state with direct SQL, which
 * changes a column without raising rev or touching the queue.
 */
#include "pos/accounts/ar_cards.hpp"

#include <gtest/gtest.h>

#include "pos/accounts/ar_store.hpp"
#include "support/db_shape.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::count;
using testing::text;

class ArCards : public ::testing::Test {
 protected:
  // ASSERT macros cannot be used in a function that returns a value, so a failure is recorded with
  // EXPECT and an empty account is returned.
  ArAccount create(std::string name, std::optional<std::string> phone = std::nullopt) {
    auto a = ar_account_create(*db, ArAccountInput{std::move(name), std::move(phone), std::nullopt});
    EXPECT_TRUE(a) << a.error().chain();
    return a.value_or(ArAccount{});
  }
  std::int64_t accounts() { return count(*db, "SELECT COUNT(*) FROM ar_accounts"); }
  std::int64_t pending_account_rows() {
    return count(*db, "SELECT COUNT(*) FROM sync_queue WHERE entity_type = 'ar_account' AND synced_at IS NULL");
  }
  // Both triggers are needed because a change may insert a pending row or update the one already
  // there. RAISE(ABORT) undoes only the statement that failed, so an account row written earlier
  // has to be taken back by the code under test.
  void break_outbox() {
    ASSERT_TRUE(
        db->exec("CREATE TRIGGER full_queue BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'kuyruk "
                 "dolu'); END; CREATE TRIGGER stuck_queue BEFORE UPDATE ON sync_queue BEGIN SELECT "
                 "RAISE(ABORT, 'kuyruk dolu'); END;"));
  }
  void mend_outbox() { ASSERT_TRUE(db->exec("DROP TRIGGER full_queue; DROP TRIGGER stuck_queue;")); }

  // The clock comes first so that the store is created at the fixed instant. The guard comes last,
  // so the lock is released before the store is destroyed.
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

TEST_F(ArCards, CreateTrimsAndQueuesTheAccountsSecondVersion) {
  // The name ends in a no-break space, which has to be trimmed like an ordinary one. A phone made
  // only of spaces is stored as null.
  ArAccount a = create("  Ayşe Yılmaz\u00a0", std::string("   "));
  EXPECT_EQ(to_text(write_record(a)),
            fmt::format(R"({{"local_id":1,"uid":"{}","name":"Ayşe Yılmaz","phone":null,"balance":0.0,"note":null,)"
                        R"("created_at":"2025-03-07T11:05:00+00:00","updated_at":"2025-03-07T11:05:00+00:00",)"
                        R"("credit_limit":null}})",
                        a.uid));
  EXPECT_EQ(a.uid.size(), 36u);
  // A new account already stands at rev 2 when create returns, and the queue key carries the same
  // number.
  EXPECT_EQ(text(*db, "SELECT rev || ' ' || source FROM ar_accounts"), "2 pos");
  EXPECT_EQ(pending_account_rows(), 1);
  EXPECT_EQ(text(*db, "SELECT idempotency_key FROM sync_queue"), "ar_account:" + a.uid + ":2");

  // Tab and the ideographic space count as blank too. Create and update refuse such names alike,
  // and the stored name stays as it was.
  for (std::string blank : {"", "   ", "\t\u3000"}) {
    auto r = ar_account_create(*db, ArAccountInput{blank, std::nullopt, std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "cari kart adı gerekli");
    EXPECT_EQ(ar_account_update(*db, a.local_id, ArAccountInput{blank, std::nullopt, std::nullopt}).error().chain(),
              "cari kart adı gerekli");
  }
  EXPECT_EQ(accounts(), 1);
  EXPECT_EQ(ar_account_get(*db, a.local_id).value().name, "Ayşe Yılmaz");
}

TEST_F(ArCards, EditsReplaceAllThreeFieldsAndLeaveOnePendingRowWithTheLatestVersion) {
  ArAccount a = create("Ali", std::string("0555 111"));
  ASSERT_TRUE(ar_account_update(*db, a.local_id, ArAccountInput{"Ali Veli", std::string(" 0555 222 "), std::nullopt}));
  // An edit replaces every field: the missing phone clears "0555 222" and does not leave it in
  // place.
  ASSERT_TRUE(ar_account_update(*db, a.local_id, ArAccountInput{"Ali Veli", std::nullopt, std::string(" borçlu ")}));
  ArAccount edited =
      ar_account_update(*db, a.local_id, ArAccountInput{"Ali V.", std::nullopt, std::string("x")}).value();
  EXPECT_EQ(edited.name, "Ali V.");
  EXPECT_EQ(edited.phone, std::nullopt);
  EXPECT_EQ(edited.note, std::optional<std::string>("x"));
  EXPECT_EQ(pending_account_rows(), 1);
  // Creation gives rev 2 and the three edits 3, 4 and 5. The one pending row holds the last of
  // them in both payload and key.
  EXPECT_EQ(text(*db, "SELECT json_extract(payload_json, '$.rev') || ' ' || idempotency_key FROM sync_queue"),
            fmt::format("5 ar_account:{}:5", a.uid));

  auto missing = ar_account_update(*db, 404, ArAccountInput{"X", std::nullopt, std::nullopt});
  EXPECT_EQ(missing.error().chain(), "cari hesap bulunamadı: 404");
}

TEST_F(ArCards, ADeletedAccountCanBeEditedButNotDeletedAgain) {
  ArAccount a = create("Eski");
  // Deletion only marks the row and raises rev from 2 to 3, so the account can still be found by
  // an edit.
  ASSERT_TRUE(ar_account_delete(*db, a.local_id));
  EXPECT_EQ(text(*db,
                 "SELECT json_extract(payload_json, '$.deleted') || ' ' || json_extract(payload_json, '$.rev') "
                 "FROM sync_queue"),
            "1 3");
  ASSERT_TRUE(ar_account_update(*db, a.local_id, ArAccountInput{"Eski müşteri", std::nullopt, std::nullopt}));
  EXPECT_EQ(text(*db, "SELECT rev FROM ar_accounts"), "4");
  // The edit raised rev to 4 but did not revive the account, so a second deletion reports it as
  // not found.
  EXPECT_EQ(ar_account_delete(*db, a.local_id).error().chain(), fmt::format("cari hesap bulunamadı: {}", a.local_id));
}

TEST_F(ArCards, DeletionNeedsABalanceThatRoundsToZero) {
  // Balances are rounded to two decimals before the test for zero: 0.004 becomes 0.00 and passes,
  // 0.005 becomes 0.01 and is refused. A negative balance blocks deletion as well.
  struct Case {
    double balance;
    std::string refusal;
  } cases[] = {
      {0.004, ""},
      {-0.004, ""},
      {0.005, "bakiyesi sıfır olmayan cari kart silinemez (bakiye: 0.01). Önce tahsil edin."},
      {-3, "bakiyesi sıfır olmayan cari kart silinemez (bakiye: -3.00). Önce tahsil edin."},
      {12.5, "bakiyesi sıfır olmayan cari kart silinemez (bakiye: 12.50). Önce tahsil edin."},
  };
  for (const auto& c : cases) {
    ArAccount a = create("Müşteri");
    ASSERT_TRUE(db->run("UPDATE ar_accounts SET balance = ?2 WHERE local_id = ?1", a.local_id, c.balance));
    auto r = ar_account_delete(*db, a.local_id);
    EXPECT_EQ(r ? "" : r.error().chain(), c.refusal) << c.balance;
    // A refusal must also leave the deleted mark unset, so the row is checked along with the
    // message.
    EXPECT_EQ(count(*db, fmt::format("SELECT deleted FROM ar_accounts WHERE local_id = {}", a.local_id)),
              c.refusal.empty() ? 1 : 0);
  }
}

TEST_F(ArCards, TheCreditLimitIsRoundedOrCleared) {
  ArAccount a = create("Ali");
  // Limits are rounded to two decimals, so 99.999 is stored as 100. Zero, negative, missing and
  // infinite limits all clear the field.
  struct Case {
    std::optional<double> limit;
    std::optional<double> stored;
  } cases[] = {{1000.004, 1000.0},           {99.999, 100.0},
               {0.0, std::nullopt},          {-5.0, std::nullopt},
               {std::nullopt, std::nullopt}, {std::numeric_limits<double>::infinity(), std::nullopt}};
  for (auto c : cases) {
    // Starting each case from 1 makes a cleared limit visible; otherwise NULL could be left over
    // from the case before.
    ASSERT_TRUE(db->run("UPDATE ar_accounts SET credit_limit = 1 WHERE local_id = ?1", a.local_id));
    auto r = ar_account_set_credit_limit(*db, a.local_id, c.limit);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->credit_limit, c.stored) << c.limit.value_or(-1);
  }
  // Rev 2 from creation plus six calls gives 8. Clearing the limit counts as a change, while the
  // direct resets to 1 do not.
  EXPECT_EQ(text(*db, "SELECT json_extract(payload_json, '$.rev') FROM sync_queue"), "8");

  ASSERT_TRUE(ar_account_delete(*db, a.local_id));
  // The payload is saved so that the refused call can be shown to leave the queue untouched.
  std::string queued = text(*db, "SELECT payload_json FROM sync_queue");
  EXPECT_EQ(ar_account_set_credit_limit(*db, a.local_id, 500).error().chain(),
            fmt::format("cari hesap bulunamadı: {}", a.local_id));
  EXPECT_EQ(text(*db, "SELECT payload_json FROM sync_queue"), queued);
}

// A failure after the row was written leaves nothing behind, so the retry makes exactly one account.
TEST_F(ArCards, AFailedCreateOrEditLeavesNothingAndTheRetryWritesOnce) {
  ArAccount a = create("Ali");
  break_outbox();
  // The queue insert fails after the account row was written, and the trigger's own text comes
  // back as the error.
  auto created = ar_account_create(*db, ArAccountInput{"Veli", std::nullopt, std::nullopt});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().chain(), "kuyruk dolu");
  auto edited = ar_account_update(*db, a.local_id, ArAccountInput{"Ali Yeni", std::nullopt, std::nullopt});
  ASSERT_FALSE(edited);
  EXPECT_EQ(accounts(), 1);
  // Name and rev are both unchanged, so the edit was undone as a whole.
  EXPECT_EQ(text(*db, "SELECT name || ' ' || rev FROM ar_accounts"), "Ali 2");

  mend_outbox();
  ASSERT_TRUE(ar_account_create(*db, ArAccountInput{"Veli", std::nullopt, std::nullopt}));
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM ar_accounts WHERE name = 'Veli'"), 1);
  // One pending row is Ali's from before the failure and the other is Veli's from the retry; the
  // failed calls added none.
  EXPECT_EQ(pending_account_rows(), 2);
}

}  // namespace
}  // namespace morvika::pos
