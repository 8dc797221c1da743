/*
 * Closes one check with several payment parts and compares what was stored or why it was refused.
 * A test prepares the table, earlier payments or accounts through the shared fixture, passes parts
 * to session_close_split, then reads back payment rows, the check, the fiscal event and the
 * account balances. Refusals are expected to leave the data as it was, which snapshot() shows by
 * comparing before and after. A check that did close must go through reopen() before the next case
 * can use it.
 */
#include "pos/payments/split_close.hpp"

#include <gtest/gtest.h>

#include "settlement_fixture.hpp"

namespace morvika::pos {
namespace {

using Rows = std::vector<std::string>;

// Takes the items before the provider, the reverse of their order in SplitPart, so the arguments
// are placed by position here with care.
SplitPart part(std::string method, double amount, std::vector<SplitItem> items = {},
               std::optional<std::string> provider = std::nullopt, std::optional<std::int64_t> account = std::nullopt) {
  return SplitPart{std::move(method), amount, std::move(provider), std::move(items), account};
}

class SplitClose : public SettlementTest {
 protected:
  Result<Session> close(const std::vector<SplitPart>& parts, double service_charge = 0,
                        std::optional<std::string_view> pin = std::nullopt) {
    return session_close_split(*db, check, parts, pin, service_charge);
  }
  std::string outcome(const std::vector<SplitPart>& parts, double service_charge = 0) {
    auto r = close(parts, service_charge);
    return r ? "closed" : r.error().chain();
  }
  // The check's lines: Köfte (2 × 30), Ayran (2 × 10), Künefe (1 × 20).
  std::int64_t item(int n) {
    // The second order's id is not kept by the fixture; it is taken as the one after the first,
    // since the two are inserted back to back.
    return n < 2 ? testing::order_item_id(*db, first_order, n) : testing::order_item_id(*db, first_order + 1, 0);
  }
};

// Item rules come before the sum of the parts: a part of 0 with a bad quantity fails on the
// quantity, not on the missing 100. Quantities add up across parts, so 1.5 + 0.6 = 2.1 is too much
// of 2 Köfte. A part for one Köfte may reach 35.01, made of 30 for the item, 5 of the charge of 10
// with two parts, and 0.01; 35.02 is refused.
TEST_F(SplitClose, PartsByItemsMayNotShareAnItemOutTwiceOrAskMoreThanItsValue) {
  std::int64_t kofte = item(0);
  struct Case {
    std::vector<SplitPart> parts;
    double service_charge;
    std::string want;
  } cases[] = {
      {{part("nakit", 30, {{kofte, 1.5}}), part("kart", 70, {{kofte, 0.6}})},
       0,
       "kalem fazla bölüştürülmüş (adet 2.10 > 2.00)"},
      {{part("nakit", 35.02, {{kofte, 1}}), part("kart", 74.98, {{item(1), 2}, {item(2), 1}})},
       10,
       "parça tahsilatı (35.02) atanan kalem değerini (30.00) aşıyor"},
      {{part("nakit", 0, {{kofte, 0}})}, 0, "kalem adedi geçersiz"},
      {{part("nakit", 0, {{kofte, std::nan("")}})}, 0, "kalem adedi geçersiz"},
      {{part("nakit", 0, {{999, 1}})}, 0, "kalem bu adisyona ait değil veya iptal edilmiş: 999"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.parts, c.service_charge), c.want);

  // Within 0.001 of the quantity passes.
  EXPECT_EQ(
      outcome({part("nakit", 30, {{kofte, 1.0005}}), part("kart", 70, {{kofte, 1.0004}, {item(1), 2}, {item(2), 1}})}),
      "closed");
  reopen();

  // Each item part may carry its items' value, its share of the service charge and one kuruş.
  ASSERT_EQ(
      outcome({part("nakit", 35.01, {{kofte, 1}}), part("kart", 74.99, {{kofte, 1}, {item(1), 2}, {item(2), 1}})}, 10),
      "closed");
  EXPECT_EQ(rows(), (Rows{"nakit 35.01 tip0", "kart 74.99 tip0"}));
  // Items are stored with the part that paid for them, quantities as decimals. One Köfte appears
  // in both rows because each part took one of the two.
  EXPECT_EQ(text("SELECT group_concat(COALESCE(payment_items_json, '-'), ' ') FROM session_payments"),
            fmt::format(R"([{{"item_local_id":{0},"qty":1.0}}] [{{"item_local_id":{0},"qty":1.0}},)"
                        R"({{"item_local_id":{1},"qty":2.0}},{{"item_local_id":{2},"qty":1.0}}])",
                        kofte, item(1), item(2)));
}

// The item error wins over the closed day. The second call pays 80, the check's worth without the
// voided 20, so nothing but the closed day stands in its way.
TEST_F(SplitClose, ItemsOfAVoidedOrderCannotBeSplitEvenOnAClosedDay) {
  sql("UPDATE orders SET status = 'void' WHERE local_id = ?1", first_order + 1);
  sql("UPDATE day_sessions SET closed_at = '2025-03-07T11:00:00+00:00'");
  EXPECT_EQ(outcome({part("nakit", 20, {{item(2), 1}})}),
            fmt::format("kalem bu adisyona ait değil veya iptal edilmiş: {}", item(2)));
  EXPECT_EQ(outcome({part("nakit", 80)}), "POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");
}

// What remains is the total less the QR payments on the table and the earlier payment rows: 100 -
// 25 - 30 = 45. The wording depends on which of the two exist. A single kuruş short is refused,
// and so is a negative part even though -1 + 101 meets the total.
TEST_F(SplitClose, ThePartsMustMeetWhatRemains) {
  struct Case {
    double online_paid;
    double prepaid;
    std::vector<SplitPart> parts;
    std::string want;
  } cases[] = {
      {0,
       30,
       {part("nakit", 50), part("kart", 50)},
       "tahsilat parçaları toplamı (100.00) kalan tutara (70.00) eşit değil — 30.00 TL önceden tahsil edilmiş "
       "(ara tahsilat/QR)"},
      {25,
       30,
       {part("nakit", 50)},
       "tahsilat parçaları toplamı (50.00) kalan tutara (45.00) eşit değil — 55.00 TL önceden tahsil edilmiş "
       "(ara tahsilat/QR)"},
      {25,
       0,
       {part("nakit", 50)},
       "tahsilat parçaları toplamı (50.00) kalan tutara (75.00) eşit değil — 25.00 TL QR'dan ödenmiş"},
      {0, 0, {part("nakit", 99.99)}, "tahsilat parçaları toplamı (99.99) hesap toplamına (100.00) eşit değil"},
      {0, 0, {}, "en az bir tahsilat parçası gerekir"},
      {0, 0, {part("account", 100)}, "cari hesap seçilmedi"},
      {0, 0, {part("nakit", -1), part("kart", 101)}, "tahsilat parçası negatif/geçersiz olamaz"},
      {0, 0, {part("meal_card", 100, {}, "  ")}, "yemek kartı sağlayıcısı gerekli"},
  };
  for (const auto& c : cases) {
    table_state(c.online_paid);
    if (c.prepaid > 0) prepaid("nakit", c.prepaid);
    // Taken after the case's own setup, so the comparison covers the refused close alone.
    std::string before = snapshot();
    EXPECT_EQ(outcome(c.parts), c.want);
    EXPECT_EQ(snapshot(), before) << c.want;
    sql("DELETE FROM session_payments");
  }
  table_state(0);

  prepaid("nakit", 30);
  ASSERT_EQ(outcome({part("nakit", 40), part("kart", 30)}), "closed");
  EXPECT_EQ(rows(), (Rows{"nakit 30 tip0", "nakit 40 tip0", "kart 30 tip0"}));
}

// The cash parts are rounded together: 20 + 27.30 = 47.30 becomes 47.50, and the 0.20 is added to
// the last cash part. The check keeps its total of 47.3 and records the difference separately. The
// tip passes over the card part of 0 and lands on the first one with money, yet that empty part
// still gets a row and makes the method "parcali".
TEST_F(SplitClose, CashRoundingGoesToTheLastCashPartAndTheTipToTheFirst) {
  sql("UPDATE order_items SET unit_price = 7.3, line_total = 7.3 WHERE name_snapshot = 'Künefe'");
  sql("UPDATE orders SET subtotal = 7.3, total = 7.3 WHERE local_id != ?1", first_order);
  // The lines of this order still add up to 80, so the expected 47.3 also shows that the total
  // comes from the orders and not from their lines.
  sql("UPDATE orders SET subtotal = 40, total = 40 WHERE local_id = ?1", first_order);
  set_meta("cash_rounding", "0.50");
  tip(10);
  ASSERT_EQ(outcome({part("kart", 0), part("nakit", 20), part("nakit", 27.30)}), "closed");
  EXPECT_EQ(rows(), (Rows{"kart 0 tip0", "nakit 20 tip10", "nakit 27.5 tip0"}));
  EXPECT_EQ(check_state(), "closed parcali 47.3 0.0 0.2 2025-03-07");
}

// Two different kinds make the check "parcali", while several parts of one kind keep that kind. An
// "online" part is stored as "kart" and therefore does not mix with a card part. The provider is
// stored without its surrounding spaces, and split_count is the number of parts, not of kinds.
TEST_F(SplitClose, TheChecksMethodFollowsTheKindsOfThePartsAndTheFiscalEventCountsThem) {
  struct Case {
    std::vector<SplitPart> parts;
    std::string method;
    Rows rows;
  } cases[] = {
      {{part("kart", 60), part("meal_card", 40, {}, " Ticket ")},
       "parcali",
       {"kart 60 tip0", "meal_card 40 tip0 Ticket"}},
      {{part("kart", 60), part("kart", 40)}, "kart", {"kart 60 tip0", "kart 40 tip0"}},
      {{part("online", 60), part("kart", 40)}, "kart", {"kart 60 tip0", "kart 40 tip0"}},
      {{part("nakit", 100)}, "nakit", {"nakit 100 tip0"}},
  };
  for (const auto& c : cases) {
    auto closed = session_close_split(*db, check, c.parts, std::nullopt, 0);
    ASSERT_TRUE(closed) << closed.error().chain();
    EXPECT_EQ(closed->status, "closed");
    EXPECT_EQ(text("SELECT payment_method FROM sessions"), c.method);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(
        fiscal_payloads(),
        fmt::format(
            // The lines stored without a rate are filed at the till's own rate for them, 10 %.
            R"({{"cash_rounding_diff":0.0,"closed_at":"2025-03-07T11:05:00+00:00","kind":"sale","lines":[{{"name":"SATIS %10",)"
            R"("qty":1,"unit_price_gross_kurus":10000,"vat":10}}],"payment_method":"{}","service_charge":0.0,)"
            R"("source":"table","split_count":{},"staff_id":null,"subtotal":100.0,"table_no":"12",)"
            R"("total":100.0}})",
            c.method, c.parts.size()));
    reopen();
  }
}

// The first account has no limit; the second would go from 990 to 1030 against 1000. That one
// breach refuses the whole close, so the first account is not charged either. With the manager's
// PIN both are charged, and the tip of 4 goes with the first part: 60 + 4 = 64.
TEST_F(SplitClose, EachAccountPartIsChargedToItsOwnAccount) {
  std::int64_t a = account(0, std::nullopt);
  std::int64_t b = account(990, 1000);
  tip(4);
  constexpr std::string_view kLimit =
      "POS_ERR:CREDIT_LIMIT_EXCEEDED:cari kredi limiti aşılıyor — kapanış için yönetici PIN'i gerekli";
  member("Mert", kRoleManager, "9999");
  log_in(member("Ali", kRoleCashier, "1111"));
  std::vector<SplitPart> parts = {part("account", 60, {}, std::nullopt, a), part("account", 40, {}, std::nullopt, b)};
  EXPECT_EQ(outcome(parts), kLimit);
  EXPECT_EQ(balance(a), 0.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_payments"), 0);

  auto closed = close(parts, 0, "9999");
  ASSERT_TRUE(closed) << closed.error().chain();
  EXPECT_EQ(rows(), (Rows{"account 60 tip4", "account 40 tip0"}));
  EXPECT_EQ(balance(a), 64.0);
  EXPECT_EQ(balance(b), 1030.0);
  EXPECT_EQ(text("SELECT group_concat(note, ' | ') FROM ar_transactions"),
            "Masa 12 adisyon (bölünmüş) | Masa 12 adisyon (bölünmüş)");
}

// Of the 130 paid by QR, the check takes 100 as an online row and the 30 beyond it goes to the
// audit log. Nothing remains to pay, so the part is 0.
TEST_F(SplitClose, QrOverpayIsAuditedAndAFailedReadRollsBack) {
  table_state(130);
  ASSERT_EQ(outcome({part("nakit", 0)}), "closed");
  EXPECT_EQ(rows(), (Rows{"online 100 tip0", "nakit 0 tip0"}));
  EXPECT_EQ(text("SELECT reason FROM pos_audit_log"),
            "QR-tahsilat total'i 30.00 TL asti (bolunmus kapanis), fark izlenmek uzere kaydedildi");

  reopen();
  table_state(0);
  prepaid("nakit", 10);
  std::string before = snapshot();
  break_payment_sums();
  // The 90 would have met the remainder, 100 - 10, so the failed read is what stops this close. It
  // must not be taken as no earlier payment.
  auto r = close({part("nakit", 90)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "önceki tahsilatlar okunamadı: integer overflow");
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace morvika::pos
