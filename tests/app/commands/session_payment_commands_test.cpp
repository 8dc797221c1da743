/*
 * Exercises taking part payments on an open check through the app's commands, with a look at the
 * neighbouring status and duplicate-probe commands. The tests build JSON arguments, send them
 * through the fixture, then read the database, the sync queue and the printed bills to see what
 * the command left behind. The fixture's check totals 12.35, so the amounts are chosen around that
 * figure: less keeps the check open, exactly that closes it, more is refused. Time-dependent cases
 * move the fixture's clock instead of waiting.
 */
#include <gtest/gtest.h>

#include "checkout_fixture.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

using std::chrono::seconds;

class SessionPaymentCommands : public testing::CheckoutFixture {
 protected:
  // Keys in `extra` are written last and so replace the defaults: passing a `sessionId` there aims
  // the payment at another check, which the 404 and the reused-key cases depend on.
  Json pay_args(std::string method, double amount, Json extra = Json::object()) {
    Json args{{"sessionId", check}, {"method", std::move(method)}, {"amount", amount}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  Json pay(std::string method, double amount, Json extra = Json::object()) {
    return ok("pos_add_session_payment", pay_args(std::move(method), amount, std::move(extra)));
  }
  std::string refused(std::string method, double amount, Json extra = Json::object()) {
    return err("pos_add_session_payment", pay_args(std::move(method), amount, std::move(extra)));
  }
};

// The amount is rounded to kuruş before it is compared and stored: 12.345 becomes 12.35, which
// equals the total and closes the check, while 12.36 exceeds it by 0.01 and is refused without a
// row.
TEST_F(SessionPaymentCommands, APaymentCoveringTheCheckClosesItQueuesItsCloseAndPrintsTheReceipt) {
  EXPECT_EQ(refused("nakit", 12.36), "ara tahsilat kalanı aşıyor (kalan 12.35, girilen 12.36)");
  EXPECT_EQ(payments(check), "");

  const auto answer = timed("pos_add_session_payment", pay_args("nakit", 12.345));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(to_text(*answer), R"({"total":12.35,"online_paid":0.0,"prepaid":12.35,"remaining":0.0,"closed":true})");
  EXPECT_EQ(payments(check), "nakit 12.35");
  EXPECT_EQ(check_state(check), "closed nakit 12.35");
  EXPECT_EQ(close_rows(check), 1);
  Json row = Json::parse(close_payload(check));
  EXPECT_EQ(row["settled_day"], "2025-03-07");
  // The queued payload must carry the very `closed_at` stored on the session, not a second reading
  // of the clock.
  EXPECT_EQ(row["closed_at"], text("SELECT closed_at FROM sessions WHERE local_id = " + std::to_string(check)));
  EXPECT_EQ(row["payment_breakdown"], Json::parse(R"([{"amount":12.35,"meal_card_provider":null,"method":"nakit"}])"));
  auto bills = printed_texts(1);
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_NE(bills[0].find("Çorba"), std::string::npos) << bills[0];

  EXPECT_EQ(refused("nakit", 1), "yalnız açık adisyona ara tahsilat eklenebilir");
}

// Only the payment that brings the remainder to zero closes the check: 12.35 - 5 leaves 7.35, with
// nothing queued or printed yet. With two different methods among the parts, the session's own
// method becomes "parcali". The card reference is stored trimmed, " 991 " as "991".
TEST_F(SessionPaymentCommands, PartsInTwoMethodsLeaveTheCheckParcaliAndEveryPartIsKept) {
  Json first = pay("kart", 5, {{"slipNo", "A-17"}, {"txnRef", " 991 "}, {"last4", "4242"}});
  EXPECT_EQ(first["remaining"], 7.35);
  EXPECT_EQ(first["closed"], false);
  EXPECT_EQ(close_rows(check), 0);
  EXPECT_EQ(prints(), 0);
  pay("nakit", 7.35);
  EXPECT_EQ(check_state(check), "closed parcali 12.35");
  EXPECT_EQ(payments(check), "kart 5.00, nakit 7.35");
  EXPECT_EQ(text("SELECT slip_no || '|' || txn_ref || '|' || last4 || '|' || needs_verify FROM session_payments "
                 "WHERE method = 'kart'"),
            "A-17|991|4242|0");
  EXPECT_EQ(close_rows(check), 1);
}

// A slip number of blanks counts as none, so that card payment is still flagged; cash never needs
// a slip. The four payments of 1 add up to 4, below 12.35, so the check stays open for the whole
// loop.
TEST_F(SessionPaymentCommands, ACardWithoutASlipIsMarkedForChecking) {
  struct Case {
    std::string method;
    Json extra;
    std::string stored;  // slip_no, needs_verify
  } cases[] = {
      {"kart", Json::object(), "-|1"},
      {"kart", {{"slipNo", "  "}}, "-|1"},
      {"meal_card", {{"mealCardProvider", " Multinet "}, {"slipNo", "7"}}, "7|0"},
      {"nakit", Json::object(), "-|0"},
  };
  for (const auto& c : cases) {
    pay(c.method, 1, c.extra);
    EXPECT_EQ(text("SELECT COALESCE(slip_no, '-') || '|' || needs_verify FROM session_payments ORDER BY id DESC"),
              c.stored)
        << c.method;
  }
  EXPECT_EQ(text("SELECT meal_card_provider FROM session_payments WHERE method = 'meal_card'"), "Multinet");
}

// Method names are matched case-sensitively, and "online" is not accepted as a part payment. A
// provider made only of blanks is treated as absent.
TEST_F(SessionPaymentCommands, RefusalsWriteNothing) {
  struct Case {
    std::string method;
    double amount;
    Json extra;
    std::string refusal;
  } cases[] = {
      {"Nakit", 1, Json::object(), "ara tahsilat yöntemi nakit|kart|meal_card olmalı"},
      {"online", 1, Json::object(), "ara tahsilat yöntemi nakit|kart|meal_card olmalı"},
      {"nakit", 0, Json::object(), "tahsilat tutarı pozitif olmalı"},
      {"nakit", -2, Json::object(), "tahsilat tutarı pozitif olmalı"},
      {"meal_card", 1, {{"mealCardProvider", "   "}}, "yemek kartı sağlayıcısı gerekli"},
      {"nakit", 1, {{"sessionId", 404}}, "adisyon bulunamadi: 404"},
  };
  for (const auto& c : cases) EXPECT_EQ(refused(c.method, c.amount, c.extra), c.refusal) << c.method;

  pos.login();
  sql("DELETE FROM meta WHERE key = 'active_staff_id'");
  EXPECT_EQ(refused("nakit", 1), "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");
  // The active cashier is still missing here, yet the answer changes to DAY_CLOSED: the open day
  // is tested before the login.
  sql("UPDATE day_sessions SET closed_at = '2025-03-07T11:00:00+00:00'");
  EXPECT_EQ(refused("nakit", 1), "POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_payments"), 0);
}

// Repeating a key on the same check returns the first answer and adds no row, so a retry cannot
// charge twice.
TEST_F(SessionPaymentCommands, AKeyIsRecordedOnceAndNeverOnAnotherCheck) {
  const Json key{{"idemUid", "odeme-1"}};
  Json first = pay("nakit", 2, key);
  EXPECT_EQ(pay("nakit", 2, key), first);
  EXPECT_EQ(payments(check), "nakit 2.00");

  std::int64_t other = pos.open_check(6);
  EXPECT_EQ(
      refused("nakit", 2, {{"sessionId", other}, {"idemUid", "odeme-1"}}),
      fmt::format("idem_uid başka bir oturuma ait (beklenen {}, kayıtlı {}) — uid yeniden kullanılamaz", other, check));
}

// The cases share one check and run in order, each starting from the queue the previous one left.
// The last backdates the row requeued by the second, so the replay adds another and two remain. A
// known key is answered even though the check is closed, where a new payment would be refused.
TEST_F(SessionPaymentCommands, AReplayOnAClosedCheckQueuesItsCloseOnlyWhenNoneFollowsTheClose) {
  const Json key{{"idemUid", "son-odeme"}};
  pay("nakit", 12.35, key);
  ASSERT_EQ(close_rows(check), 1);

  struct Case {
    std::string arrange;
    std::int64_t rows_after;
  } cases[] = {
      {"", 1},                                                          // the close row is there
      {"DELETE FROM sync_queue WHERE operation = 'session.close'", 1},  // it went missing: queued again
      // Only a row from before the close (a close that was reopened since): it does not stand for this one.
      {"UPDATE sync_queue SET created_at = '2025-03-07T09:00:00+00:00' WHERE operation = 'session.close'", 2},
  };
  for (const auto& c : cases) {
    if (!c.arrange.empty()) sql(c.arrange);
    Json again = pay("nakit", 12.35, key);
    EXPECT_EQ(again["closed"], true);
    EXPECT_EQ(close_rows(check), c.rows_after) << c.arrange;
  }
  EXPECT_EQ(payments(check), "nakit 12.35");
}

// The refusal itself still stores the stamp, otherwise the lock would never age. The limit is
// exclusive: at 600 s the payment is refused, at 601 s it passes.
TEST_F(SessionPaymentCommands, AFreshQrLockRefusesAndIsStampedAStaleOneLetsThePaymentThrough) {
  qr_lock(std::nullopt);
  EXPECT_EQ(refused("nakit", 1), "müşteri şu an QR ile ödüyor — ödeme tamamlanmadan masa kapatılamaz");
  EXPECT_EQ(text("SELECT payment_lock_since FROM tables WHERE id = 5"), now_store());
  pos.clock().advance(seconds(600));
  EXPECT_EQ(refused("nakit", 1), "müşteri şu an QR ile ödüyor — ödeme tamamlanmadan masa kapatılamaz");
  pos.clock().advance(seconds(1));
  EXPECT_EQ(pay("nakit", 1)["prepaid"], 1.0);
}

TEST_F(SessionPaymentCommands, TheDuplicateProbeLooksAtTheSameMethodAndAmountWithinTheWindow) {
  // Inserts the row directly, because the command would neither accept 40 on a 12.35 check nor let
  // the test choose `created_at`.
  auto taken = [&](std::string method, double amount, int seconds_ago) {
    testing::must(lock()->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
                              "VALUES(?1, ?2, ?3, ?4, '2025-03-07')",
                              check, method, amount, format_store(now() - seconds(seconds_ago))),
                  "taken");
  };
  // A null window selects the command's default, which the probes below place between 179 s
  // (matches) and 181 s (does not).
  auto probe = [&](std::string method, double amount, Json window = nullptr) {
    return ok("pos_check_duplicate_charge",
              Json{{"sessionId", check}, {"method", method}, {"amount", amount}, {"windowSec", window}});
  };
  taken("kart", 40, 179);
  // Amounts match within less than a kuruş: 40.004 is taken as 40, 40.01 is a different charge.
  EXPECT_EQ(probe("kart", 40.004), true);
  EXPECT_EQ(probe("nakit", 40), false);
  EXPECT_EQ(probe("kart", 40.01), false);
  EXPECT_EQ(probe("kart", 40, 100), false);
  sql("UPDATE session_payments SET created_at = '" + format_store(now() - seconds(181)) + "'");
  EXPECT_EQ(probe("kart", 40), false);
  sql("UPDATE session_payments SET created_at = '" + format_store(now() + seconds(5)) + "'");
  EXPECT_EQ(probe("kart", 40), false) << "a time in the future never matches";

  // Taken 0.3 s into a second and probed 0.9 s into it: the double tap of the same second.
  const auto into_second = now() - std::chrono::floor<seconds>(now());
  // Lands 0.3 s into the next second wherever the clock stood: from 0.25 s it advances 0.75 + 0.3
  // = 1.05 s.
  pos.clock().advance(seconds(1) - into_second + std::chrono::milliseconds(300));
  sql("DELETE FROM session_payments");
  taken("kart", 40, 0);
  pos.clock().advance(std::chrono::milliseconds(600));
  EXPECT_EQ(probe("kart", 40), true);
  sql("UPDATE session_payments SET created_at = '" + format_store(now() + std::chrono::milliseconds(300)) + "'");
  EXPECT_EQ(probe("kart", 40), false) << "a fraction of a second ahead is the future too";
}

// QR money lowers `remaining` but is kept out of `prepaid`, and a remainder of zero does not by
// itself report the check as closed.
TEST_F(SessionPaymentCommands, TheStatusCountsWhatQrPaid) {
  sql("UPDATE tables SET online_paid = 12.35 WHERE id = 5");
  EXPECT_EQ(call("pos_session_payment_status", Json{{"sessionId", check}}),
            R"({"total":12.35,"online_paid":12.35,"prepaid":0.0,"remaining":0.0,"closed":false})");
  EXPECT_EQ(err("pos_session_payment_status", Json{{"sessionId", 404}}), "adisyon bulunamadi: 404");
}

// Printing comes after the payment and the close are stored, so this error does not mean the money
// was not taken; the close row is queued as well.
TEST_F(SessionPaymentCommands, APrinterFailureAfterTheCloseIsReportedAndEverythingElseStands) {
  printer_off();
  std::string failure = refused("nakit", 12.35);
  EXPECT_TRUE(failure.starts_with("Tahsilat kaydedildi, adisyon kapatıldı ancak yazıcı hatası: ")) << failure;
  EXPECT_EQ(check_state(check), "closed nakit 12.35");
  EXPECT_EQ(close_rows(check), 1);
}

}  // namespace
}  // namespace morvika::app
