/*
 * Runs two payment commands against the database and reads back what they left: one changes the
 * payment method of a check that is already closed, the other gives back part of a payment on a
 * check still open. A test builds its checks through the real order, payment and close commands,
 * then compares the payment rows, the audit log and the queue row that carries the close to the
 * cloud. Neither command edits or deletes a payment row; a negative row is added beside the old
 * one. Refused calls are checked by their exact text and by the rows they must leave alone.
 */
#include <gtest/gtest.h>

#include "checkout_fixture.hpp"
#include "pos/sync/sync_running.hpp"

namespace morvika::app {
namespace {

// The same refusal answers a check paid in parts and one closed on account, because neither is a
// single till payment that could be swapped for another.
constexpr std::string_view kReopenFirst = "bölünmüş/parçalı ya da cari kapanış — geri açıp yeniden kapatın";
constexpr std::string_view kApproval = "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli";

// Holds the argument builders for both commands. The inherited `check` is open with 12.35 on it,
// and tests that need a closed check make their own with closed_check_of.
class SessionPaymentFixCommands : public testing::CheckoutFixture {
 protected:
  // A check on the table with one free line of `amount`, closed through the command in `method`.
  std::int64_t closed_check_of(std::int64_t table, double amount, std::string method, Json extra = Json::object()) {
    std::int64_t id = pos.open_check(table);
    pos.send_order(id, {testing::PosFixture::free_line("Izgara", amount)});
    Json args{{"sessionId", id}, {"serviceCharge", 0}, {"paymentMethod", std::move(method)}};
    // Keys in `extra` are written last, so they add arguments such as accountId and also replace a
    // default of the same name. The other builders below work the same way.
    for (auto& [key, value] : extra.items()) args[key] = value;
    ok("pos_close_session", args);
    return id;
  }
  Json change(std::int64_t id, std::string method, Json extra = Json::object()) {
    Json args{{"sessionId", id}, {"newMethod", std::move(method)}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  std::string close_key(std::int64_t id) {
    // Reads one value without an ORDER BY, so it relies on the check having a single close row in
    // the queue. The tests assert that count through close_rows.
    return text("SELECT idempotency_key FROM sync_queue WHERE operation = 'session.close' AND entity_local_id = " +
                std::to_string(id));
  }
  double rounding_diff(std::int64_t id) {
    return number("SELECT cash_rounding_diff FROM sessions WHERE local_id = " + std::to_string(id));
  }
  // The reason is padded with spaces on purpose: the audit row is later expected to hold it
  // trimmed. The session is fixed to `check`, so a refund on another check has to overwrite
  // sessionId.
  Json refund(double amount, std::string method, Json extra = Json::object()) {
    Json args{{"sessionId", check}, {"amount", amount}, {"method", std::move(method)}, {"reason", " yanlış tuş "}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
};

TEST_F(SessionPaymentFixCommands, ACardCloseBecomesCashRoundedToTheStepAndBackAndTheCloseRowIsReplaced) {
  std::int64_t mert = cashier_at_till();
  sql("INSERT OR REPLACE INTO meta(key, value) VALUES('cash_rounding', '0.25')");
  // With a step of 0.25, 47.30 lies between 47.25 and 47.50 and is nearer to 47.25, so cash takes
  // 47.25 and the rounding difference is -0.05. The card close itself is taken unrounded.
  std::int64_t id = closed_check_of(7, 47.30, "kart");
  const std::string first_key = close_key(id);

  EXPECT_EQ(err("pos_change_session_payment", change(id, "nakit")), kApproval);
  Json fixed = ok("pos_change_session_payment", change(id, "nakit", {{"approverPin", "9999"}}));
  // The check's total stays 47.30 even though 47.25 was taken in cash; the five kuruş live only in
  // cash_rounding_diff.
  EXPECT_EQ(check_state(id), "closed nakit 47.30");
  EXPECT_EQ(fixed["cash_rounding_diff"], -0.05);
  // The card payment stands undone where it was taken, given back and booked in cash at the correction's time.
  EXPECT_EQ(payments(id), "kart 47.30, kart -47.30, nakit 47.25");
  EXPECT_DOUBLE_EQ(rounding_diff(id), -0.05);
  // The queued close is replaced, not followed by a second one, and the replacement has a new
  // idempotency key. Under the old key the changed content could pass for a repeat of the first
  // close.
  ASSERT_EQ(close_rows(id), 1);
  EXPECT_NE(close_key(id), first_key);
  Json row = Json::parse(close_payload(id));
  // The payload lists only the payment that stands. The card row and its reversal cancel out and
  // must not reach the breakdown.
  EXPECT_EQ(row["payment_breakdown"], Json::parse(R"([{"amount":47.25,"meal_card_provider":null,"method":"nakit"}])"));
  EXPECT_EQ(row["closed_at"], fixed["closed_at"]);

  ok("pos_change_session_payment", change(id, "kart", {{"approverPin", "9999"}}));
  // Going back to card reverses the cash at the rounded 47.25 that was really taken, then books
  // the full 47.30, so the rounding difference returns to zero.
  EXPECT_EQ(payments(id), "kart 47.30, kart -47.30, nakit 47.25, nakit -47.25, kart 47.30");
  EXPECT_DOUBLE_EQ(rounding_diff(id), 0);
  ok("pos_change_session_payment",
     change(id, "meal_card", {{"approverPin", "9999"}, {"mealCardProvider", " multinet "}}));
  // Filtering on close_entry 'close' must give one row even after three changes, since undone rows
  // and their reversals carry other marks. The provider is stored without its surrounding spaces.
  EXPECT_EQ(text("SELECT method || ' ' || meal_card_provider FROM session_payments WHERE close_entry = 'close' AND "
                 "session_local_id = " +
                 std::to_string(id)),
            "meal_card multinet");
  EXPECT_EQ(close_rows(id), 1);
  EXPECT_EQ(text("SELECT group_concat(old_value || '>' || new_value || ' ' || ref || ' ' || approved_by || ' ' "
                 "|| reason, ', ') FROM pos_audit_log WHERE action = 'change_payment'"),
            fmt::format("kart>nakit 7 {0} ödeme tipi düzeltme, nakit>kart 7 {0} ödeme tipi düzeltme, kart>meal_card 7 "
                        "{0} ödeme tipi düzeltme",
                        mert));
}

TEST_F(SessionPaymentFixCommands, TheMethodTheCheckHasChangesNothingButANewCloseRow) {
  cashier_at_till();
  std::int64_t id = closed_check_of(7, 20, "nakit");
  const std::string first_key = close_key(id);
  // No approval is asked: nothing is corrected.
  Json same = ok("pos_change_session_payment", change(id, "nakit", {{"mealCardProvider", "  "}}));
  EXPECT_EQ(same["status"], "closed");
  EXPECT_EQ(check_state(id), "closed nakit 20.00");
  EXPECT_EQ(payments(id), "nakit 20.00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log WHERE action = 'change_payment'"), 0);
  EXPECT_EQ(close_rows(id), 1);
  EXPECT_NE(close_key(id), first_key);
}

TEST_F(SessionPaymentFixCommands, OnlyASingleTillPaymentOfTodaysUnsentCloseIsCorrected) {
  Json account = ok("pos_ar_create_account", Json{{"input", {{"name", "Ayşe"}}}});
  std::int64_t parts = pos.open_check(8);
  pos.send_order(parts, {testing::PosFixture::free_line("Izgara", 30)});
  ok("pos_add_session_payment", Json{{"sessionId", parts}, {"method", "kart"}, {"amount", 10}});
  ok("pos_add_session_payment", Json{{"sessionId", parts}, {"method", "nakit"}, {"amount", 20}});
  std::int64_t on_account = closed_check_of(9, 30, "account", {{"accountId", account["local_id"]}});
  pos.table(10, "10");
  // The table's online payment covers the whole 30, so closing in cash records a single online row
  // and no cash. That row is what the change must refuse to turn into a till method.
  sql("UPDATE tables SET online_paid = 30 WHERE id = 10");
  std::int64_t by_qr = closed_check_of(10, 30, "nakit");
  std::int64_t sent = closed_check_of(11, 30, "nakit");
  sql("UPDATE sync_queue SET synced_at = '2025-03-07T11:06:00+00:00' WHERE entity_local_id = " + std::to_string(sent));
  std::int64_t yesterday = closed_check_of(12, 30, "nakit");
  // 21:00 UTC is already 00:00 on 7 March in Istanbul, so the local date alone would not tell this
  // close from one made today.
  sql("UPDATE sessions SET closed_at = '2025-03-06T21:00:00+00:00' WHERE local_id = " + std::to_string(yesterday));
  // The one check that could be changed. Its cases therefore fail on their arguments alone: method
  // names are matched with their case, account is no target, and a meal card needs a provider that
  // is not blank.
  std::int64_t plain = closed_check_of(13, 30, "kart");

  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {change(parts, "nakit"), std::string(kReopenFirst)},
      {change(on_account, "nakit"), std::string(kReopenFirst)},
      {change(by_qr, "kart"), "online (PayTR/QR) tahsilat kasa yöntemine çevrilemez — geri açıp yeniden kapatın"},
      {change(sent, "kart"),
       "Kapanış buluta işlendi — ödeme tipini düzeltmek için adisyonu geri açıp yeniden kapatın."},
      {change(check, "kart"),
       "Kapanış buluta işlendi — ödeme tipini düzeltmek için adisyonu geri açıp yeniden kapatın."},
      {change(yesterday, "kart"),
       "bu adisyon önceki bir Z'de kapandı — önce o Z'yi geri açın (geçmiş gün için düzeltme kaydı)"},
      {change(plain, "Nakit"), "düzeltilecek yöntem nakit|kart|meal_card olmalı (cari için geri açın)"},
      {change(plain, "account"), "düzeltilecek yöntem nakit|kart|meal_card olmalı (cari için geri açın)"},
      {change(plain, "meal_card", {{"mealCardProvider", " "}}), "yemek kartı sağlayıcısı gerekli"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_change_session_payment", c.args), c.refusal) << c.args.dump();
  EXPECT_EQ(payments(parts), "kart 10.00, nakit 20.00");
  EXPECT_EQ(payments(by_qr), "online 30.00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log WHERE action = 'change_payment'"), 0);

  {
    // A cycle that may be sending the close row right now: refused before anything is read.
    auto running = pos::try_mark_sync_running(*ctx.db);
    ASSERT_TRUE(running);
    EXPECT_EQ(err("pos_change_session_payment", change(plain, "nakit")),
              "Senkronizasyon şu an çalışıyor — birkaç saniye bekleyip tekrar deneyin.");
  }
  EXPECT_EQ(payments(plain), "kart 30.00");
  sql("DELETE FROM day_sessions");
  EXPECT_EQ(err("pos_change_session_payment", change(plain, "nakit")),
            "POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");
}

TEST_F(SessionPaymentFixCommands, ARefundGivesBackNoMoreThanTheMethodTookNet) {
  std::int64_t mert = cashier_at_till();
  pos.send_order(check, {testing::PosFixture::free_line("Izgara", 87.65)});  // 100.00 in all
  ok("pos_add_session_payment", Json{{"sessionId", check}, {"method", "nakit"}, {"amount", 50}});
  ok("pos_add_session_payment", Json{{"sessionId", check}, {"method", "kart"}, {"amount", 30}});

  EXPECT_EQ(err("pos_refund_session_payment", refund(20, "nakit")), kApproval);
  // Cash falls from 50 to 30 net, so prepaid is 30 + 30 = 60 and 40 of the 100 remains due. The
  // audit row records the method's net amount before and after, not the size of the refund.
  Json after = ok("pos_refund_session_payment", refund(20, "nakit", {{"approverPin", "9999"}}));
  EXPECT_EQ(after, Json::parse(R"({"total":100.0,"online_paid":0.0,"prepaid":60.0,"remaining":40.0,"closed":false})"));
  EXPECT_EQ(payments(check), "nakit 50.00, kart 30.00, nakit -20.00");
  EXPECT_EQ(text("SELECT ref || '|' || old_value || '|' || new_value || '|' || reason || '|' || approved_by FROM "
                 "pos_audit_log WHERE action = 'refund_session_payment'"),
            fmt::format("Masa 5 adisyon|50.00|30.00|yanlış tuş|{}", mert));
  // Nothing is queued for orders, payments or refunds while the check is open.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);

  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {refund(40, "nakit", {{"approverPin", "9999"}}), "iade tutarı bu yöntemde alınmış net tahsilatı (30.00) aşıyor"},
      {refund(0, "nakit"), "iade tutarı pozitif olmalı"},
      {refund(5, "online"), "iade yöntemi nakit|kart|meal_card olmalı"},
      {refund(5, "nakit", {{"reason", "   "}}), "iade gerekçesi zorunlu"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_refund_session_payment", c.args), c.refusal) << c.args.dump();

  std::int64_t cash_only = pos.open_check(6);
  pos.send_order(cash_only, {testing::PosFixture::free_line("Çay", 20)});
  ok("pos_add_session_payment", Json{{"sessionId", cash_only}, {"method", "nakit"}, {"amount", 5}});
  Json card = refund(1, "kart", {{"approverPin", "9999"}});
  card["sessionId"] = cash_only;
  // The 5 paid in cash does not count towards a card refund, so even 1 is over the card's net of
  // 0.00.
  EXPECT_EQ(err("pos_refund_session_payment", card), "iade tutarı bu yöntemde alınmış net tahsilatı (0.00) aşıyor");
  EXPECT_EQ(payments(cash_only), "nakit 5.00");
}

}  // namespace
}  // namespace morvika::app
