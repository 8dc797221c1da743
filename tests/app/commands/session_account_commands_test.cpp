/*
 * Checks part payments of an open check that are charged to a customer account. One charge through
 * pos_add_session_payment_account shows up as a session payment, a debit on the account, a higher
 * balance and a queued ar.upsert, and the tests read these back to see that they happen together
 * or not at all. They cover the credit limit and its approval by PIN, the note and rounding, the
 * refusals, and repeated keys. The tests share the fixture's check and one account, and put the
 * balance back to 990 where a case depends on it.
 */
#include <gtest/gtest.h>

#include "checkout_fixture.hpp"

namespace morvika::app {
namespace {

// Refusals that begin with POS_ERR carry a code between the colons ahead of the message; the other
// refusals tested here are plain text.
constexpr std::string_view kOverLimit =
    "POS_ERR:CREDIT_LIMIT_EXCEEDED:cari kredi limiti aşılıyor — yönetici PIN'i gerekli";
constexpr std::string_view kWrongPin = "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı";

// The checkout fixture's check raised to 112.35 (a free line of 100.00 beside the soup) and a customer
// account "Ayşe" with a limit of 1000.00 and a balance of 990.00.
class SessionAccountCommands : public testing::CheckoutFixture {
 protected:
  SessionAccountCommands() {
    pos.send_order(check, {testing::PosFixture::free_line("Kebap", 100)});
    account = ok("pos_ar_create_account", Json{{"input", {{"name", "Ayşe"}}}})["local_id"].get<std::int64_t>();
    // Set directly in the table, so the 990.00 has no debit row behind it and debits() lists only
    // what a test charges. Without a WHERE, this would also reset any further account a test adds
    // before it.
    sql("UPDATE ar_accounts SET credit_limit = 1000, balance = 990");
    sql("DELETE FROM sync_queue");  // the account's own row: each test counts what the charge queues
  }
  Json args(double amount, Json extra = Json::object()) {
    Json a{{"sessionId", check}, {"amount", amount}, {"accountId", account}};
    for (auto& [key, value] : extra.items()) a[key] = value;
    return a;
  }
  // One entry per debit: amount, note, check. A debit without a note would drop out of the list,
  // because joining NULL gives NULL and group_concat skips it.
  std::string debits() {
    return text(
        "SELECT COALESCE(group_concat(printf('%.2f', amount) || ' ' || note || ' ' || COALESCE(session_local_id, '-'), "
        "', '), '') FROM ar_transactions WHERE kind = 'debit'");
  }

  std::int64_t account = 0;
};

TEST_F(SessionAccountCommands, AChargeWithinTheLimitPassesAndOneAboveNeedsAManager) {
  std::int64_t mert = cashier_at_till();
  struct Case {
    double amount;
    Json extra;
    std::string refusal;  // empty: charged
  } cases[] = {
      {10.01, Json::object(), std::string(kOverLimit)},
      {10.01, {{"approverPin", "1234"}}, std::string(kWrongPin)},  // a cashier's PIN
      {10.01, {{"approverPin", "0000"}}, std::string(kWrongPin)},  // nobody's
      {10.00, Json::object(), ""},
      {10.01, {{"approverPin", "9999"}}, ""},
  };
  for (const auto& c : cases) {
    // A charge that passes raises the balance, so each case starts again from 990.00.
    sql("UPDATE ar_accounts SET balance = 990");
    if (c.refusal.empty()) {
      EXPECT_EQ(ok("pos_add_session_payment_account", args(c.amount, c.extra))["closed"], false) << c.amount;
    } else {
      EXPECT_EQ(err("pos_add_session_payment_account", args(c.amount, c.extra)), c.refusal) << c.amount;
    }
  }
  EXPECT_EQ(payments(check), "account 10.00, account 10.01");
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 1000.01);

  // Wrong PINs are told as wrong until the fifth in a row locks PIN entry, as at every approval.
  sql("UPDATE ar_accounts SET balance = 990");
  // The two wrong PINs among the cases above do not count here, since a manager's PIN was accepted
  // after them.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(err("pos_add_session_payment_account", args(10.01, {{"approverPin", "0000"}})), kWrongPin) << i;
  }
  EXPECT_EQ(err("pos_add_session_payment_account", args(10.01, {{"approverPin", "0000"}})),
            "POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn kilitlendi");
  EXPECT_EQ(payments(check), "account 10.00, account 10.01");

  // A manager at the till approves by being there.
  ok("pos_staff_login", Json{{"staffId", mert}, {"pin", "9999"}});
  sql("UPDATE ar_accounts SET balance = 990");
  // 112.35 less the 20.01 already charged leaves 92.34. This takes the balance to 1082.34 with no
  // PIN sent, and paying the check in full still leaves it open.
  Json status = ok("pos_add_session_payment_account", args(92.34));
  EXPECT_EQ(status,
            Json::parse(R"({"total":112.35,"online_paid":0.0,"prepaid":112.35,"remaining":0.0,"closed":false})"));
  EXPECT_EQ(check_state(check), "open - 112.35");
  EXPECT_EQ(close_rows(check), 0);
}

TEST_F(SessionAccountCommands, TheDebitCarriesTheNoteAndTheCheckAndIgnoresTheQrLock) {
  qr_lock(std::nullopt);
  ok("pos_add_session_payment_account", args(5, {{"note", "   "}}));
  ok("pos_add_session_payment_account", args(2.345, {{"note", " Ayşe'nin ofisi "}}));
  // A blank note gives way to the default text, a given one is trimmed, and 2.345 is charged as
  // 2.35.
  EXPECT_EQ(debits(), fmt::format("5.00 cari kısmi tahsilat {0}, 2.35 Ayşe'nin ofisi {0}", check));
  EXPECT_EQ(payments(check), "account 5.00, account 2.35");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'ar.upsert'"), 2);
  // 112.35 - 5.00 - 2.35 = 105.00. The account would pass its limit as well, but the answer is
  // about what remains on the check.
  EXPECT_EQ(err("pos_add_session_payment_account", args(105.01)),
            "cari tahsilat kalanı aşıyor (kalan 105.00, girilen 105.01)");
}

TEST_F(SessionAccountCommands, RefusalsKeepNothing) {
  // 0.004 is less than half a kuruş and is refused like a negative amount. The ids 404 and 77 must
  // stay unused.
  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {{{"sessionId", 404}, {"amount", 5}, {"accountId", 1}}, "adisyon bulunamadi: 404"},
      {{{"sessionId", 1}, {"amount", 0.004}, {"accountId", 1}}, "tahsilat tutarı pozitif olmalı"},
      {{{"sessionId", 1}, {"amount", -3}, {"accountId", 1}}, "tahsilat tutarı pozitif olmalı"},
      {{{"sessionId", 1}, {"amount", 5}, {"accountId", 77}}, "cari hesap bulunamadı: 77"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_add_session_payment_account", c.args), c.refusal);
  sql("UPDATE ar_accounts SET deleted = 1");
  EXPECT_EQ(err("pos_add_session_payment_account", args(5)),
            fmt::format("silinmiş cari hesaba borç yazılamaz: {}", account));
  EXPECT_EQ(payments(check), "");
  EXPECT_EQ(debits(), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 990);

  // The account is still deleted here, yet the answer is about the closed check: the check's state
  // is tested before the account's.
  sql("UPDATE sessions SET status = 'closed'");
  EXPECT_EQ(err("pos_add_session_payment_account", args(5)), "yalnız açık adisyona cari tahsilat eklenebilir");
}

TEST_F(SessionAccountCommands, ARepeatedKeyChargesOnceAndBelongsToItsCheck) {
  Json first = ok("pos_add_session_payment_account", args(7.5, {{"idemUid", "k-1"}}));
  // The key is compared trimmed, and a repeat gets the first answer back without a second charge.
  EXPECT_EQ(ok("pos_add_session_payment_account", args(7.5, {{"idemUid", " k-1 "}})), first);
  EXPECT_EQ(payments(check), "account 7.50");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ar_transactions"), 1);
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 997.5);
  EXPECT_EQ(text("SELECT idem_uid FROM session_payments"), "k-1");

  // The same key stands for one payment anywhere: an interim payment under it is a repeat too.
  EXPECT_EQ(
      ok("pos_add_session_payment", Json{{"sessionId", check}, {"method", "nakit"}, {"amount", 1}, {"idemUid", "k-1"}}),
      first);

  std::int64_t other = pos.open_check(6);
  pos.send_order(other, {testing::PosFixture::free_line("Çay", 20)});
  // args() fills in the fixture's check, so the other one is put in afterwards.
  Json elsewhere = args(7.5, {{"idemUid", "k-1"}});
  elsewhere["sessionId"] = other;
  EXPECT_EQ(
      err("pos_add_session_payment_account", elsewhere),
      fmt::format("idem_uid başka bir oturuma ait (beklenen {}, kayıtlı {}) — uid yeniden kullanılamaz", other, check));
  EXPECT_EQ(count("SELECT COUNT(*) FROM ar_transactions"), 1);
}

}  // namespace
}  // namespace morvika::app
