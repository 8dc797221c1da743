/*
 * Checks the life of a card payment intent, a pending record that splits one amount into legs per
 * business. Opening looks for a pending intent of the same scope and check: equal legs give that
 * intent back, different legs cancel it and write a new one. The tests then cover what cancelling
 * leaves alone and how an unreadable leg stops both reading and opening. They share one store and
 * a fixed clock that they move by hand.
 */
#include "pos/payments/payment_intents.hpp"

#include <gtest/gtest.h>

#include "support/db_shape.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::count;
using testing::text;

class PaymentIntents : public ::testing::Test {
 protected:
  // Business 1 already comes with the store; 2 is added here, and 9 is left unknown for a later
  // test.
  void SetUp() override {
    ASSERT_TRUE(
        db->run("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
                "VALUES(2, 'Tatlıcı', 'T', '#112233', 1, 1, '2025-01-01T00:00:00+00:00')"));
  }
  // The streamed error text is evaluated only when the check fails. A failed open then yields an
  // empty intent, so the test goes on and its later comparisons fail too instead of the helper
  // throwing.
  PaymentIntent open(std::int64_t session, const IntentLegs& legs) {
    auto r = payment_intent_open(*db, kIntentScopeSession, session, legs);
    EXPECT_TRUE(r) << r.error().chain();
    return r.value_or(PaymentIntent{});
  }
  std::string status_of(std::string_view uid) {
    return db->query_value<std::string>("SELECT status FROM payment_intents WHERE uid = ?1", uid).value().value();
  }
  static std::string legs_text(const PaymentIntent& p) {
    std::string out;
    for (const auto& l : p.legs) {
      out += fmt::format("[{} {} {} {} {} {} {}]", l.business_id, l.business_name, l.short_code, l.color,
                         l.amount_cents, l.status, l.confirmed_by_staff_id.value_or(0));
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse: the clock is fixed before the store
  // is created, and the guard is released before the store goes away.
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

TEST_F(PaymentIntents, OpeningWritesThePendingIntentWithItsLegsInTheGivenOrder) {
  PaymentIntent p = open(7, {{2, 1250}, {1, 3000}});
  EXPECT_EQ(p.uid.size(), 36u);
  EXPECT_EQ(p.scope, "session");
  EXPECT_EQ(p.session_local_id, 7);
  EXPECT_EQ(p.order_local_id, std::nullopt);
  EXPECT_EQ(p.method, "kart");
  EXPECT_EQ(p.status, "pending");
  EXPECT_EQ(p.total_cents, 4250);
  EXPECT_EQ(p.created_at, "2025-03-07T11:05:00+00:00");
  EXPECT_EQ(p.updated_at, p.created_at);
  EXPECT_EQ(legs_text(p), "[2 Tatlıcı T #112233 1250 pending 0][1 İşletme 1 A #C2612D 3000 pending 0]");
  // The fingerprint is the method followed by business:cents for each leg in the order given. It
  // decides whether a later opening reuses this intent, so the order of the legs counts.
  EXPECT_EQ(text(*db, "SELECT fingerprint FROM payment_intents"), "kart|2:1250|1:3000");

  // The answer as the payment page reads it: camelCase keys in this order, the fingerprint left out.
  std::string keys;
  auto answer = write_record(p);
  for (const auto& [k, v] : answer.items()) keys += k + " ";
  EXPECT_EQ(keys, "id uid scope sessionLocalId orderLocalId method status totalCents legs createdAt updatedAt ");

  auto none = payment_intent_open(*db, kIntentScopeCounter, 0, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().chain(), "ödeme bacağı yok (kart tutarı sıfır?)");
}

TEST_F(PaymentIntents, TheSameLegsReuseThePendingIntentWithItsConfirmations) {
  PaymentIntent first = open(7, {{1, 3000}, {2, 1250}});
  ASSERT_TRUE(
      db->run("UPDATE payment_intent_legs SET status = 'confirmed', confirmed_at = '2025-03-07T11:06:00+00:00', "
              "confirmed_by_staff_id = 4 WHERE business_id = 2"));
  // Time has to move here, or an updated_at rewritten by the reuse would look the same as an
  // untouched one.
  clock.advance(std::chrono::minutes(3));

  PaymentIntent again = open(7, {{1, 3000}, {2, 1250}});
  EXPECT_EQ(again.uid, first.uid);
  EXPECT_EQ(again.updated_at, first.updated_at);
  EXPECT_EQ(legs_text(again), "[1 İşletme 1 A #C2612D 3000 pending 0][2 Tatlıcı T #112233 1250 confirmed 4]");
  EXPECT_EQ(again.legs[1].confirmed_at, "2025-03-07T11:06:00+00:00");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM payment_intents"), 1);

  // Another check and the counter have intents of their own.
  EXPECT_NE(open(8, {{1, 3000}, {2, 1250}}).uid, first.uid);
  auto counter = payment_intent_open(*db, kIntentScopeCounter, 0, {{1, 3000}, {2, 1250}});
  ASSERT_TRUE(counter);
  EXPECT_NE(counter->uid, first.uid);
  EXPECT_EQ(status_of(first.uid), "pending");
}

TEST_F(PaymentIntents, ChangedLegsCancelThePendingIntentAndOpenANewOne) {
  // The cases form a chain: each is compared with the intent opened just before it, not with the
  // first one. The second case therefore keeps the amounts 1300 and 3000 and changes only their
  // order, which is enough for a new intent.
  struct Case {
    const char* what;
    IntentLegs legs;
  } cases[] = {
      {"another amount", {{1, 3000}, {2, 1300}}},
      {"the same legs in another order", {{2, 1300}, {1, 3000}}},
      {"one business fewer", {{2, 1300}}},
  };
  std::string previous = open(7, {{1, 3000}, {2, 1250}}).uid;
  for (const auto& c : cases) {
    // The extra second separates the old intent's creation from its cancellation, which must carry
    // the same time as the new intent's created_at.
    clock.advance(std::chrono::seconds(1));
    PaymentIntent p = open(7, c.legs);
    EXPECT_NE(p.uid, previous) << c.what;
    EXPECT_EQ(status_of(previous), "cancelled") << c.what;
    EXPECT_EQ(text(*db, fmt::format("SELECT updated_at FROM payment_intents WHERE uid = '{}'", previous)), p.created_at)
        << c.what;
    previous = p.uid;
  }
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM payment_intents WHERE status = 'pending'"), 1);
  EXPECT_EQ(payment_intent_find_pending(*db, "session", 7).value()->uid, previous);
}

TEST_F(PaymentIntents, TwoLegsOfOneBusinessWriteNothingButTheCancellationStays) {
  std::string old_uid = open(7, {{1, 3000}}).uid;
  // The second leg for business 2 breaks a UNIQUE constraint. The new intent and its first leg are
  // undone together, leaving one row in each table, while the earlier cancellation stands: the
  // check is left with no pending intent.
  auto r = payment_intent_open(*db, kIntentScopeSession, 7, {{2, 100}, {2, 200}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().chain().find("UNIQUE constraint failed"), std::string::npos) << r.error().chain();
  EXPECT_EQ(status_of(old_uid), "cancelled");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM payment_intents"), 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM payment_intent_legs"), 1);
}

TEST_F(PaymentIntents, ReadsCancellationAndUnknownBusinesses) {
  PaymentIntent p = open(7, {{9, 500}, {1, 700}});
  // A business without a row does not fail the read; its leg gets a placeholder name, code and
  // colour and keeps its amount.
  EXPECT_EQ(legs_text(p), "[9 Atanmamış ? #888888 500 pending 0][1 İşletme 1 A #C2612D 700 pending 0]");

  EXPECT_EQ(payment_intent_by_uid(*db, p.uid).value(), p);
  EXPECT_EQ(payment_intent_by_uid(*db, "nope").value(), std::nullopt);
  EXPECT_EQ(payment_intent_find_pending(*db, "counter", 7).value(), std::nullopt);

  // A completed intent is not pending and is not cancelled.
  ASSERT_TRUE(db->run("UPDATE payment_intents SET status = 'completed', order_local_id = 31"));
  EXPECT_EQ(payment_intent_find_pending(*db, "session", 7).value(), std::nullopt);
  // Cancelling succeeds even when it changes nothing, for a completed intent as for an unknown
  // uid. Success alone does not mean that an intent was cancelled.
  ASSERT_TRUE(payment_intent_cancel(*db, p.uid));
  ASSERT_TRUE(payment_intent_cancel(*db, "nope"));
  auto done = payment_intent_by_uid(*db, p.uid).value().value();
  EXPECT_EQ(done.status, "completed");
  EXPECT_EQ(done.order_local_id, 31);
}

TEST_F(PaymentIntents, ALegThatCannotBeReadFailsTheReadInsteadOfDroppingTheLegs) {
  PaymentIntent p = open(7, {{1, 3000}, {2, 1250}});
  ASSERT_TRUE(db->run("UPDATE payment_intent_legs SET amount_cents = 'x' WHERE business_id = 2"));

  std::string want =
      fmt::format("ödeme niyetinin bacakları okunamadı: {}: gecersiz sutun turu Text: sira 4, ad amount_cents", p.uid);
  auto by_uid = payment_intent_by_uid(*db, p.uid);
  ASSERT_FALSE(by_uid);
  EXPECT_EQ(by_uid.error().chain(), want);
  auto pending = payment_intent_find_pending(*db, "session", 7);
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().chain(), want);
  // Opening for the check stops there too, before it cancels or writes anything.
  ASSERT_FALSE(payment_intent_open(*db, kIntentScopeSession, 7, {{1, 4250}}));
  EXPECT_EQ(status_of(p.uid), "pending");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM payment_intents"), 1);
}

}  // namespace
}  // namespace morvika::pos
