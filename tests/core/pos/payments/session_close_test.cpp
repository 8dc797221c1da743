/*
 * Checks the closing of a check: guards first, then QR money, earlier payments and the service
 * charge are settled into payment rows, an account debit where asked, and a fiscal event. The
 * fixture's check totals 100, and the expected rows follow from that figure. Tests that expect a
 * refusal take a snapshot before the call and compare it afterwards, since a refused close must
 * leave the check as it was. A few traces are meant to outlive a refusal, such as the start of a
 * QR lock and the count of wrong PINs.
 */
#include "pos/payments/session_close.hpp"

#include <gtest/gtest.h>

#include "pos/staff/staff_login.hpp"
#include "settlement_fixture.hpp"
#include "util/input_check.hpp"

namespace morvika::pos {
namespace {

using Rows = std::vector<std::string>;
using std::chrono::seconds;

class SessionClose : public SettlementTest {
 protected:
  // Puts the provider last, so that the common calls stay short; session_close itself takes it
  // straight after the method.
  Result<Session> close(std::string_view method, double service_charge = 0,
                        std::optional<std::int64_t> account = std::nullopt,
                        std::optional<std::string_view> pin = std::nullopt,
                        std::optional<std::string_view> provider = std::nullopt) {
    return session_close(*db, check, method, provider, service_charge, account, pin);
  }
  // A close that went through reads as "closed", so an unexpected success fails the text
  // comparison instead of reaching for an error that is not there.
  std::string refused(Result<Session> r) { return r ? "closed" : r.error().chain(); }
};

TEST_F(SessionClose, ClosesTheCheckWithTheQrPartAndWhatRemains) {
  table_state(30);
  prepaid("nakit", 20);
  sql("INSERT INTO remote_orders(server_id, table_id, order_no, status, source, total) VALUES(9, 3, 4, 'sent', 'qr', "
      "0)");
  auto closed = close("kart");
  ASSERT_TRUE(closed) << closed.error().chain();
  EXPECT_EQ(closed->status, "closed");
  EXPECT_EQ(closed->total, 100.0);
  EXPECT_EQ(closed->closed_at, "2025-03-07T11:05:00+00:00");
  // The close adds the last two rows itself: 30 of QR money as "online", then 100 - 30 - 20 = 50
  // under the chosen method.
  EXPECT_EQ(rows(), (Rows{"nakit 20 tip0", "online 30 tip0", "kart 50 tip0"}));
  // Paid in cash before the close and by card at it: "parcali".
  EXPECT_EQ(check_state(), "closed parcali 100.0 0.0 0.0 2025-03-07");
  EXPECT_EQ(table_status(), "available");
  EXPECT_EQ(count("SELECT COUNT(*) FROM remote_orders"), 0);
  EXPECT_EQ(text("SELECT group_concat(settled_day) FROM session_payments WHERE method != 'nakit'"),
            "2025-03-07,2025-03-07");
  // The sale line carries the whole 100.00 as 10000 kurus, not just the part taken at the close.
  // cash_due is the 50 that was still open, although it was paid by card.
  EXPECT_EQ(
      fiscal_payloads(),
      R"({"account_id":null,"cash_due":50.0,"cash_rounding_diff":0.0,"closed_at":"2025-03-07T11:05:00+00:00","kind":"sale",)"
      R"("lines":[{"name":"SATIS %10","qty":1,"unit_price_gross_kurus":10000,"vat":10}],"meal_card_provider":null,)"
      R"("online_paid":30.0,"payment_method":"parcali","service_charge":0.0,"source":"table","staff_id":null,)"
      R"("subtotal":100.0,"table_no":"12","total":100.0})");
  EXPECT_EQ(text("SELECT kind || ' ' || business_id || ' ' || COALESCE(order_local_id, '-') || ' ' || export_status "
                 "FROM fiscal_events"),
            "sale 1 - pending");
}

TEST_F(SessionClose, TheMethodIsKeptAndTheServiceChargeAdded) {
  // Providers are trimmed of spaces and tabs before they are stored, and kart may carry one or
  // none. Each row is the 100 of the check plus a service charge of 10.
  struct Case {
    std::string_view method;
    std::optional<std::string_view> provider;
    std::string row;
  } cases[] = {
      {"kart", std::nullopt, "kart 110 tip0"},
      {"kart", "  Sodexo ", "kart 110 tip0 Sodexo"},
      {"meal_card", " Multinet\t", "meal_card 110 tip0 Multinet"},
  };
  for (const auto& c : cases) {
    auto closed = close(c.method, 10, std::nullopt, std::nullopt, c.provider);
    ASSERT_TRUE(closed) << c.method << ": " << closed.error().chain();
    EXPECT_EQ(rows(), Rows{c.row}) << c.method;
    EXPECT_EQ(closed->service_charge, 10.0);
    EXPECT_EQ(closed->total, 110.0);
    // Besides opening the check again, this leaves no payment rows behind, which is why each case
    // expects exactly one.
    reopen();
  }
}

TEST_F(SessionClose, AnyOtherMethodIsRefusedBeforeAnythingIsWritten) {
  // Even a fresh QR lock is not stamped: the method is refused first.
  table_state(0, true);
  std::string before = snapshot();
  // "online" and "parcali" are values the close writes itself, yet a caller may not pass them.
  // Methods are matched exactly, without trimming or folding case, unlike the provider text.
  for (std::string_view method : {"online", "parcali", "", "Nakit", "kart\n"}) {
    EXPECT_EQ(refused(close(method, 10)), "gecersiz odeme yontemi: " + quote_for_log(method));
    EXPECT_EQ(snapshot(), before) << method;
  }
  EXPECT_EQ(text("SELECT COALESCE(payment_lock_since, '-') FROM tables"), "-");
}

TEST_F(SessionClose, AQrPaymentAboveTheTotalIsAuditedAndCapped) {
  // Only 100 of the 120 is booked and the audit entry records the 20.00 above it. Nothing is left
  // for cash, so no nakit row appears.
  table_state(120);
  ASSERT_TRUE(close("nakit"));
  EXPECT_EQ(rows(), Rows{"online 100 tip0"});
  EXPECT_EQ(text("SELECT action || '|' || ref || '|' || entity_id || '|' || old_value || '|' || new_value || '|' || "
                 "reason || '|' || COALESCE(approved_by, '-') FROM pos_audit_log"),
            fmt::format("online_paid_clamped_overpay|12|{}|120.00|100.00|QR-tahsilat total'i 20.00 TL asti, fark "
                        "izlenmek uzere kaydedildi|-",
                        check));
}

// The QR money came in late, after the till had taken what was left: the check was paid once, and the rest of
// the QR money is followed up, not sold.
TEST_F(SessionClose, QrMoneyBeyondWhatTheTillLeftIsAuditedAndNotSold) {
  sql("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) VALUES(?1, 'nakit', 95, "
      "'2025-03-07T10:00:00+00:00', '2025-03-07')",
      check);
  // The till already has 95 of 100, so 5 of the 11 can be booked and 6.00 goes to the audit log.
  // Capping at the total alone would book all 11 and sell 106.
  table_state(11);
  ASSERT_TRUE(close("nakit"));
  EXPECT_EQ(rows(), (Rows{"nakit 95 tip0", "online 5 tip0"}));
  EXPECT_EQ(text("SELECT old_value || '|' || new_value || '|' || reason FROM pos_audit_log WHERE action = "
                 "'online_paid_clamped_overpay'"),
            "11.00|5.00|QR-tahsilat total'i 6.00 TL asti, fark izlenmek uzere kaydedildi");
}

// An interim payment taken while the check carried a service charge, then the close without it: the till
// would keep money the check no longer asks for. The close is refused and writes nothing; with the charge it goes.
TEST_F(SessionClose, AClosePaidBeyondItsTotalIsRefusedAndWritesNothing) {
  sql("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) VALUES(?1, 'kart', 105, "
      "'2025-03-07T10:00:00+00:00', '2025-03-07')",
      check);
  const std::string before = snapshot();
  EXPECT_EQ(refused(close("nakit")),
            "adisyonda alınan ödemeler (105.00) adisyon toplamını (100.00) aşıyor — fazlası iade edilmeden kapatılamaz");
  EXPECT_EQ(snapshot(), before);
  // The charge lifts the total to 105, which the earlier payment covers exactly, so the close
  // succeeds without adding a row.
  ASSERT_TRUE(close("nakit", 5));
  EXPECT_EQ(rows(), Rows{"kart 105 tip0"});
}

TEST_F(SessionClose, CashIsRoundedToTheStepOnlyForCash) {
  sql("UPDATE order_items SET unit_price = 7.3, line_total = 7.3 WHERE name_snapshot = 'Künefe'");
  sql("UPDATE orders SET subtotal = 7.3, total = 7.3 WHERE local_id != ?1", first_order);
  sql("UPDATE orders SET subtotal = 40, total = 40 WHERE local_id = ?1", first_order);
  // The check is now 40 + 7.3 = 47.3. With a step of 0.50 the cash row becomes 47.5 and the
  // difference of 0.2 is kept on the check, while the total and the fiscal cash_due stay at 47.3.
  // A card payment takes the exact 47.3.
  set_meta("cash_rounding", "0.50");
  ASSERT_TRUE(close("nakit"));
  EXPECT_EQ(rows(), Rows{"nakit 47.5 tip0"});
  EXPECT_EQ(check_state(), "closed nakit 47.3 0.0 0.2 2025-03-07");
  EXPECT_NE(fiscal_payloads().find(R"("cash_due":47.3,)"), std::string::npos) << fiscal_payloads();
  reopen();
  ASSERT_TRUE(close("kart"));
  EXPECT_EQ(rows(), Rows{"kart 47.3 tip0"});
  EXPECT_EQ(check_state(), "closed kart 47.3 0.0 0.0 2025-03-07");
}

TEST_F(SessionClose, ATipIsCollectedEvenWhenNothingElseIsDue) {
  prepaid("kart", 100);
  // The tip needs a row to sit on, so a close with nothing due still writes one with amount 0.
  tip(15);
  ASSERT_TRUE(close("nakit"));
  EXPECT_EQ(rows(), (Rows{"kart 100 tip0", "nakit 0 tip15"}));

  // Nothing due and no tip: no row at all.
  reopen();
  tip(0);
  prepaid("kart", 100);
  ASSERT_TRUE(close("nakit"));
  EXPECT_EQ(rows(), Rows{"kart 100 tip0"});
}

TEST_F(SessionClose, AnAccountIsChargedWithinItsLimitOrWithAManager) {
  tip(5);
  prepaid("nakit", 20);
  std::int64_t roomy = account(0, 1000);
  // The account takes 100 - 20 = 80 plus the tip of 5. The payment row keeps the two apart, while
  // the debit and the balance hold the sum, 85.
  ASSERT_TRUE(close("account", 0, roomy));
  EXPECT_EQ(rows(), (Rows{"nakit 20 tip0", "account 80 tip5"}));
  EXPECT_EQ(balance(roomy), 85.0);
  EXPECT_EQ(text("SELECT kind || ' ' || amount || ' ' || session_local_id || ' ' || note FROM ar_transactions"),
            fmt::format("debit 85.0 {} Masa 12 adisyon", check));
  EXPECT_EQ(text("SELECT json_extract(payload_json, '$.account_id') FROM fiscal_events"), std::to_string(roomy));

  // Without an account: refused before anything is written.
  reopen();
  EXPECT_EQ(refused(close("account")), "cari hesap seçilmedi");
}

TEST_F(SessionClose, PassingTheCreditLimitNeedsAManagersPinAndAWrongOneIsCounted) {
  tip(5);
  std::int64_t ali = member("Ali", kRoleCashier, "1111");
  std::int64_t mert = member("Mert", kRoleManager, "9999");
  // Once staff members exist, a close needs a logged-in cashier; without this the login guard
  // would answer before the credit limit is looked at.
  log_in(ali);
  // The charge of 100 plus the tip of 5 would bring 950 to 1055, above the limit of 1000.
  std::int64_t tight = account(950, 1000);
  std::string before = snapshot();
  constexpr std::string_view kLimit =
      "POS_ERR:CREDIT_LIMIT_EXCEEDED:cari kredi limiti aşılıyor — kapanış için yönetici PIN'i gerekli";
  // A close without a PIN is not counted as a wrong attempt: after both refusals the counter
  // stands at 1. The PIN tried next does exist but belongs to a cashier, and that is not enough.
  EXPECT_EQ(refused(close("account", 0, tight)), kLimit);
  // A typed PIN that is refused is told as wrong, not as one still wanted.
  EXPECT_EQ(refused(close("account", 0, tight, "1111")), "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(balance(tight), 950.0);
  // The wrong PIN outlived the rollback of the close.
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = 'staff_approval_fails'"), "1");

  auto closed = close("account", 0, tight, "9999");
  ASSERT_TRUE(closed) << closed.error().chain();
  EXPECT_EQ(balance(tight), 1055.0);
  // The close is credited to the cashier who is logged in, not to the manager whose PIN allowed
  // it.
  EXPECT_EQ(text("SELECT closed_by_staff_id FROM sessions"), std::to_string(ali));
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = 'staff_approval_fails'"), "0");
  (void)mert;
}

TEST_F(SessionClose, AClosedCheckIsAnsweredAsItIs) {
  ASSERT_TRUE(close("nakit"));
  std::string after_first = snapshot();
  // No guard runs: neither the closed day, nor a QR lock, nor a missing cashier.
  sql("UPDATE day_sessions SET closed_at = '2025-03-07T11:00:00+00:00'");
  table_state(0, true);
  member("Ali", kRoleCashier, "1111");
  // Method and charge differ from the first close on purpose: the answer is a success, but nothing
  // of the new arguments may reach the stored check.
  auto again = close("kart", 30);
  ASSERT_TRUE(again) << again.error().chain();
  EXPECT_EQ(again->payment_lock_since, std::nullopt);
  EXPECT_EQ(check_state(), "closed nakit 100.0 0.0 0.0 2025-03-07");
  EXPECT_EQ(rows(), Rows{"nakit 100 tip0"});
  EXPECT_EQ(refused(session_close(*db, 999, "nakit", std::nullopt, 0, std::nullopt, std::nullopt)),
            "adisyon bulunamadi: 999");
}

TEST_F(SessionClose, GuardsRefuseBeforeAnythingIsWritten) {
  std::string before = snapshot();
  // The NaN case matters because NaN < 0 is false, so a bare sign test would let it through. A
  // provider of one space trims to nothing and counts as missing. In the last case, adding a staff
  // member is enough to make a login necessary.
  struct Case {
    std::function<void()> arrange;
    std::function<Result<Session>()> act;
    std::string want;
  } cases[] = {
      {[&] { sql("UPDATE sessions SET status = 'merged'"); }, [&] { return close("nakit"); },
       "birleştirilmiş adisyon kapatılamaz"},
      {[&] { sql("UPDATE sessions SET status = 'written_off'"); }, [&] { return close("nakit"); },
       "kayba yazılmış adisyon kapatılamaz (önce geri açın)"},
      {[&] { sql("UPDATE day_sessions SET closed_at = '2025-03-07T11:00:00+00:00'"); }, [&] { return close("nakit"); },
       "POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)"},
      {[] {}, [&] { return close("nakit", -1); }, "servis ucreti negatif/gecersiz olamaz"},
      {[] {}, [&] { return close("nakit", std::nan("")); }, "servis ucreti negatif/gecersiz olamaz"},
      {[] {}, [&] { return close("meal_card", 0, std::nullopt, std::nullopt, " "); },
       "yemek kartı sağlayıcısı gerekli"},
      {[&] { member("Ali", kRoleCashier, "1111"); }, [&] { return close("nakit"); },
       "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)"},
  };
  for (auto& c : cases) {
    // Each case runs inside an outer transaction that is rolled back, so a status, a closed day or
    // a staff member set by one case cannot trip the guard of the next.
    auto tx = db->begin().value();
    c.arrange();
    auto r = c.act();
    EXPECT_EQ(refused(r), c.want);
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_payments"), 0) << c.want;
    ASSERT_TRUE(tx.rollback());
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(SessionClose, AQrLockIsHonouredFor600SecondsFromTheFirstRefusal) {
  table_state(0, true);
  constexpr std::string_view kPaying = "müşteri şu an QR ile ödüyor — ödeme tamamlanmadan masa kapatılamaz";
  EXPECT_EQ(refused(close("nakit")), kPaying);
  EXPECT_EQ(text("SELECT payment_lock_since FROM tables"), "2025-03-07T11:05:00+00:00");
  EXPECT_EQ(check_state(), "open - 0.0 0.0 0.0 -");
  // At exactly 600 seconds the lock still holds; one second later the close goes through. That
  // also shows that the second refusal did not restart the time, or the wait would have begun
  // again here.
  clock.advance(seconds(600));
  EXPECT_EQ(refused(close("nakit")), kPaying);
  clock.advance(seconds(1));
  EXPECT_EQ(refused(close("nakit")), "closed");

  // A time that cannot be read counts as not expired, so the lock holds. The other is 1201 seconds
  // old by now, as the clock stands at 11:15:01, and shows that the Z form is read as well.
  EXPECT_FALSE(payment_lock_expired("gestern"));
  EXPECT_TRUE(payment_lock_expired("2025-03-07T10:55:00Z"));
}

TEST_F(SessionClose, AFailedReadOfThePaymentsSoFarRollsTheCloseBack) {
  prepaid("nakit", 20);
  std::string before = snapshot();
  // Had the failed sum been taken as 0, the card row would have been 100 instead of 80. The close
  // has to stop and undo its work.
  break_payment_sums();
  auto r = close("kart");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "önceki tahsilatlar okunamadı: integer overflow");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(check_state(), "open - 0.0 0.0 0.0 -");
}

TEST_F(SessionClose, SmallReads) {
  tip(12.5);
  prepaid("nakit", 20);
  prepaid("kart", 7.25);
  EXPECT_EQ(session_tip_get(*db, check).value(), 12.5);
  EXPECT_EQ(session_tip_get(*db, 999).error().chain(), "adisyon bulunamadi: 999");
  // The 12.5 tip is not part of the paid total: 20 + 7.25 = 27.25. An unknown check gives 0 here
  // but an error for the tip.
  EXPECT_EQ(session_paid_total(*db, check).value(), 27.25);
  EXPECT_EQ(session_paid_total(*db, 999).value(), 0.0);
}

}  // namespace
}  // namespace morvika::pos
