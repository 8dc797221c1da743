/*
 * Covers taking back a close, first of a single check and then of a whole day with its Z.
 * Reopening a check adds reversals for the payments its close took, credits an account debit made
 * by that close, and leaves earlier interim payments alone; the tests then often close the check
 * again and compare the day's figures. The effects are read from the payment rows, account ledger,
 * fiscal events, audit log and sync queue, which have to agree with each other. The rest pins down
 * the refusals and the order in which they are given, since one call can break several rules at
 * once.
 */
#include <gtest/gtest.h>

#include "checkout_fixture.hpp"
#include "util/ids.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

using std::chrono::minutes;

constexpr std::string_view kApproval = "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli";
constexpr std::string_view kOtherOpen = "masada başka açık adisyon var — önce onu kapatın";

// The hours are passed as text and the expected figures are written out by hand, so the test does
// not repeat the command's own arithmetic.
std::string skew_refusal(std::string_view hours) {
  return fmt::format(
      "POS_ERR:CLOCK_SKEW_TOO_LARGE:cihaz saati sunucudan {} saatten fazla sapmış — bu durumda kapanış/tahsilat zaman "
      "damgaları güvenilmez olabileceğinden geri açma REDDEDİLDİ. Cihaz saatini/saat dilimini düzeltip tekrar deneyin.",
      hours);
}

// Builds arguments for closing and reopening checks and days. Tests that do not call
// cashier_at_till reopen without a PIN; those that do must pass approverPin.
class SessionReopenCommands : public testing::CheckoutFixture {
 protected:
  // Service charge is set to 0 so that totals stay the plain sum of the order lines. As in the
  // other builders, `extra` is applied last and can replace a default.
  Json close_args(std::int64_t id, std::string method = "nakit", Json extra = Json::object()) {
    Json args{{"sessionId", id}, {"serviceCharge", 0}, {"paymentMethod", std::move(method)}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  Json reopen(std::int64_t id, std::string reason = "yanlış masa", Json extra = Json::object()) {
    Json args{{"sessionId", id}, {"reason", std::move(reason)}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  Json day_reopen(std::int64_t day, std::string reason = "sayım hatası", Json extra = Json::object()) {
    Json args{{"daySessionId", day}, {"reason", std::move(reason)}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  // Takes a full RFC 3339 instant with its offset. Tests give UTC, and Istanbul is three hours
  // ahead, which matters around midnight.
  void set_clock(std::string_view instant) { pos.clock().set(testing::must(parse_rfc3339(instant), instant)); }
};

TEST_F(SessionReopenCommands, AReopenUndoesTheCloseAndKeepsThePaymentsTakenBeforeIt) {
  pos.send_order(check, {testing::PosFixture::free_line("Izgara", 140)});  // 152.35
  // Of the 152.35, 12.35 is paid online and 40 by card before the close, so the close itself takes
  // 152.35 - 12.35 - 40 = 100.00 in cash.
  sql("UPDATE tables SET online_paid = 12.35 WHERE id = 5");
  ok("pos_add_session_payment", Json{{"sessionId", check}, {"method", "kart"}, {"amount", 40}});
  // Moving the clock before the close and again before the reopen gives the three steps different
  // times. Without that, the created_at comparison below could not tell the reversals from the
  // rows they undo.
  pos.clock().advance(minutes(5));
  ok("pos_close_session", close_args(check));
  ASSERT_EQ(payments(check), "kart 40.00, online 12.35, nakit 100.00");
  // Kept from before the reopen, which clears the column; the void_sale event must still name the
  // old method.
  const std::string method_before = text("SELECT payment_method FROM sessions");
  pos.clock().advance(minutes(5));

  Json reopened = ok("pos_reopen_session", reopen(check, "  yanlış masa  "));
  EXPECT_EQ(reopened["status"], "open");
  EXPECT_EQ(reopened["closed_at"], nullptr);
  EXPECT_EQ(reopened["reopen_rev"], 1);
  // The close's rows stay where they were taken, given back at the reopen's time; the interim payment stands.
  EXPECT_EQ(payments(check), "kart 40.00, online 12.35, nakit 100.00, online -12.35, nakit -100.00");
  // Each row shows its mark and whether it is later than the undone rows. The interim card payment
  // has no mark, the two rows of the close become undone at their old time, and their two
  // reversals are later.
  EXPECT_EQ(text("SELECT group_concat(COALESCE(close_entry, '-') || ' ' || (created_at > (SELECT MAX(created_at) "
                 "FROM session_payments WHERE close_entry = 'undone')), ', ') FROM (SELECT * FROM session_payments "
                 "ORDER BY id)"),
            "- 0, undone 0, undone 0, reversal 1, reversal 1");
  // Only the card's 40 still counts: the online and cash rows cancel against their reversals.
  EXPECT_EQ(ok("pos_session_payment_status", Json{{"sessionId", check}})["prepaid"], 40.0);
  EXPECT_EQ(text("SELECT COALESCE(payment_method, '-') || ' ' || COALESCE(settled_day, '-') || ' ' || "
                 "COALESCE(closed_by_staff_id, '-') FROM sessions"),
            "- - -");
  EXPECT_EQ(text("SELECT status FROM tables WHERE id = 5"), "occupied");

  auto fiscal = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'void_sale'");
  ASSERT_EQ(fiscal.size(), 1u);
  // No part of this close went on an account, so the event must not claim that a debit was taken
  // back.
  EXPECT_EQ(fiscal[0]["ar_debit_reversed"], false);
  EXPECT_EQ(fiscal[0]["old_payment_method"], method_before);
  EXPECT_EQ(fiscal[0]["prev_status"], "closed");
  EXPECT_EQ(fiscal[0]["reason"], "yanlış masa");
  EXPECT_EQ(fiscal[0]["table_no"], "5");
  EXPECT_EQ(fiscal[0]["total"], 152.35);
  EXPECT_EQ(fiscal[0]["source"], "table");
  // Index 1 is the cash row, after the online one. The amounts are positive here, although the
  // reversing rows in session_payments are negative.
  EXPECT_EQ(fiscal[0]["reversed_payments"][1],
            Json::parse(R"({"amount":100.0,"meal_card_provider":"","method":"nakit","tip":0.0})"));
  EXPECT_EQ(fiscal[0]["reversed_payments"].size(), 2u) << "the close is undone, not the payment before it";
  EXPECT_EQ(text("SELECT ref || '|' || entity_id || '|' || old_value || '|' || new_value || '|' || reason FROM "
                 "pos_audit_log WHERE action = 'reopen_session'"),
            fmt::format("Masa 5|{}|closed|open|yanlış masa", check));
  auto rows = json_rows("SELECT payload_json FROM sync_queue WHERE operation = 'session.reopen'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["rev"], 1);
  EXPECT_EQ(rows[0]["local_session_id"], check);

  // Reopening the open check again (a retry after a lost answer) writes nothing and queues nothing: the
  // cloud hears of the reopening once.
  const std::string queue_before = text("SELECT group_concat(idempotency_key) FROM sync_queue");
  // The empty reason passes because the check is already open, so the call is answered from its
  // present state before a reason is required. The revision stays at 1.
  EXPECT_EQ(ok("pos_reopen_session", reopen(check, ""))["reopen_rev"], 1);
  EXPECT_EQ(text("SELECT group_concat(idempotency_key) FROM sync_queue"), queue_before);
  // The key is derived from the operation, the check and the revision, so one reopening has one
  // key, and a later reopening with a higher revision gets another.
  EXPECT_EQ(rows[0]["idempotency_key"], derive_idempotency_key("session.reopen", check, "1"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log WHERE action = 'reopen_session'"), 1);

  // A check that was never reopened has nothing to tell.
  std::int64_t fresh = pos.open_check(6);
  // Opening a check does not count as a reopening: the revision is still 0 and no queue row is
  // written, even though this call gives a reason.
  EXPECT_EQ(ok("pos_reopen_session", reopen(fresh))["reopen_rev"], 0);
  EXPECT_EQ(text("SELECT group_concat(idempotency_key) FROM sync_queue"), queue_before);
}

TEST_F(SessionReopenCommands, AnAccountDebitIsCreditedOnceAcrossTwoReopens) {
  Json account = ok("pos_ar_create_account", Json{{"input", {{"name", "Ayşe"}}}});
  const Json on_account{{"accountId", account["local_id"]}};
  ok("pos_close_session", close_args(check, "account", on_account));
  ok("pos_reopen_session", reopen(check));
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 0);
  // The second close is 12.35 + 12 = 24.35, a different amount from the first, so the ledger shows
  // which debit each credit answers.
  pos.send_order(check, {testing::PosFixture::free_line("Çay", 12)});
  ok("pos_close_session", close_args(check, "account", on_account));
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 24.35);
  ok("pos_reopen_session", reopen(check));

  // Crediting every debit of the check again at the second reopen would give back 12.35 twice and
  // leave the balance at -12.35. Only the debit of the latest close may be credited.
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 0);
  EXPECT_EQ(text("SELECT group_concat(kind || ' ' || printf('%.2f', amount), ', ') FROM (SELECT * FROM "
                 "ar_transactions ORDER BY local_id)"),
            "debit 12.35, credit 12.35, debit 24.35, credit 24.35");
  auto fiscal = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'void_sale' ORDER BY id");
  ASSERT_EQ(fiscal.size(), 2u);
  EXPECT_EQ(fiscal[0]["ar_debit_reversed"], true);
  EXPECT_EQ(fiscal[1]["ar_debit_reversed"], true);
  EXPECT_EQ(fiscal[1]["old_payment_method"], "account");
}

TEST_F(SessionReopenCommands, ACheckWithARefundStandingIsNeitherReopenedNorSwitched) {
  ok("pos_close_session", close_args(check, "kart"));
  Json input{{"order_local_id", soup_order},
             {"method", "kart"},
             {"reason", "soğuk geldi"},
             {"full", false},
             {"lines", Json::array({Json{{"name", "Çorba"}, {"qty", 0}, {"amount", 5}}})}};
  ok("pos_refund_order", Json{{"input", input}});
  EXPECT_EQ(err("pos_reopen_session", reopen(check)),
            "İade uygulanmış siparişi olan adisyon geri açılamaz (iade, kapanışta alınan paradan ödendi)");
  EXPECT_EQ(err("pos_change_session_payment", Json{{"sessionId", check}, {"newMethod", "nakit"}}),
            "İade uygulanmış siparişi olan adisyonun ödeme tipi değiştirilemez (iade, alınan yöntemle geri ödendi)");
  EXPECT_EQ(check_state(check), "closed kart 12.35");
  // The order refund adds no row to the check's payments, so the block cannot be found by looking
  // for a negative payment there.
  EXPECT_EQ(payments(check), "kart 12.35");
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_events WHERE kind = 'void_sale'"), 0);

  // A check written off after a payment, its order refunded: the write-off stands as well.
  std::int64_t lost = pos.open_check(6);
  std::int64_t lost_order = pos.send_order(lost, {testing::PosFixture::free_line("Izgara", 80)});
  // 30 of the 80 is paid before the write-off, so there is money on the check for the refund of 5
  // to come from.
  ok("pos_add_session_payment", Json{{"sessionId", lost}, {"method", "nakit"}, {"amount", 30}});
  ok("pos_write_off_session", Json{{"sessionId", lost}, {"reason", "ödemeden ayrıldı"}});
  input["order_local_id"] = lost_order;
  input["method"] = "nakit";
  input["lines"] = Json::array({Json{{"name", "Izgara"}, {"qty", 0}, {"amount", 5}}});
  ok("pos_refund_order", Json{{"input", input}});
  EXPECT_EQ(err("pos_reopen_session", reopen(lost)),
            "İade uygulanmış siparişi olan adisyon geri açılamaz (iade, kapanışta alınan paradan ödendi)");
  EXPECT_EQ(text("SELECT status FROM sessions WHERE local_id = " + std::to_string(lost)), "written_off");
}

TEST_F(SessionReopenCommands, ACheckSettledBeforeItsCloseStoresTheMethodItWasPaidBy) {
  // 12.35 of soup and 187.65 of grill: 100 taken by card, the grill voided once the 87.65 above the soup was
  // given back by card. The card alone paid the check, and the close names cash.
  std::int64_t grill = pos.send_order(check, {testing::PosFixture::free_line("Izgara", 187.65)});
  ok("pos_add_session_payment", Json{{"sessionId", check}, {"method", "kart"}, {"amount", 100}});
  ok("pos_refund_session_payment",
     Json{{"sessionId", check}, {"amount", 87.65}, {"method", "kart"}, {"reason", "ürün iptal"}});
  ok("pos_void_order", Json{{"orderId", grill}, {"reason", "musteri_vazgecti"}});
  // Nothing is due any more, so the cash named here takes no payment and adds no row. The stored
  // method has to come from the payments, and the session, the closed list and the sale event must
  // all say card.
  ok("pos_close_session", close_args(check, "nakit"));
  EXPECT_EQ(check_state(check), "closed kart 12.35");
  EXPECT_EQ(payments(check), "kart 100.00, kart -87.65");
  Json listed = ok("pos_closed_sessions", Json{{"day", "2025-03-07"}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["payment_method"], "kart");
  EXPECT_EQ(json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'sale'").at(0)["payment_method"], "kart");
}

TEST_F(SessionReopenCommands, TheCheckCarriesTheRoundingOfTheCloseThatStandsOnly) {
  // With a step of 0.50, 12.35 becomes 12.50 in cash. In the split only the cash part is rounded,
  // 2.35 to 2.50, while the 10 by card stays exact, so both cases start with the same difference
  // of 0.15.
  sql("INSERT OR REPLACE INTO meta(key, value) VALUES('cash_rounding', '0.5')");
  struct Case {
    std::string name;
    std::string command;
    Json extra;  // the first close's arguments besides the check and the service charge
  } cases[] = {
      {"in cash", "pos_close_session", {{"paymentMethod", "nakit"}}},
      {"split",
       "pos_close_session_split",
       {{"splits",
         Json::array({Json{{"method", "nakit"}, {"amount", 2.35}}, Json{{"method", "kart"}, {"amount", 10}}})}}},
  };
  std::int64_t table_id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a table of its own, 11 and then 12, so the two checks do not meet and both
    // count in the day's totals below.
    std::int64_t id = pos.open_check(++table_id);
    pos.send_order(id, {testing::PosFixture::free_line("Çorba", 12.35)});
    Json first{{"sessionId", id}, {"serviceCharge", 0}};
    for (auto& [key, value] : c.extra.items()) first[key] = value;
    EXPECT_EQ(ok(c.command, first)["cash_rounding_diff"], 0.15);  // 12.35 or 2.35 paid .50 in cash
    // The difference goes with the cash that caused it. If it stayed on the check, the card close
    // that follows would carry 0.15 that nobody paid.
    EXPECT_EQ(ok("pos_reopen_session", reopen(id))["cash_rounding_diff"], 0.0);
    EXPECT_EQ(ok("pos_close_session", close_args(id, "kart"))["cash_rounding_diff"], 0.0);
    EXPECT_EQ(number("SELECT cash_rounding_diff FROM sessions WHERE local_id = " + std::to_string(id)), 0.0);
  }
  // The day took 24.70 by card and no cash: no rounding, for the day and for whoever closed the checks.
  Json day = ok("pos_end_of_day", Json{{"day", "2025-03-07"}});
  EXPECT_EQ(day["cash_rounding_diff"], 0.0);
  EXPECT_EQ(day["cash_revenue"], 0.0);
  EXPECT_EQ(day["card_revenue"], 24.7);
  double staff = 0;
  // Revenue is summed over all staff and compared in whole kuruş, 2 x 12.35 = 24.70 or 2470, since
  // adding doubles may not give exactly 24.7.
  for (const Json& s : ok("pos_staff_sales", Json{{"day", "2025-03-07"}})) staff += s["revenue"].get<double>();
  EXPECT_EQ(std::llround(staff * 100), 2470);
}

TEST_F(SessionReopenCommands, AReopenLeavesWhatAnAccountPaidBeforeTheCloseStandingOnBothSides) {
  Json account = ok("pos_ar_create_account", Json{{"input", {{"name", "Ayşe"}}}});
  pos.send_order(check, {testing::PosFixture::free_line("Izgara", 117.65)});  // 130.00
  // This 50 goes on the account as an interim payment, not through the close. The customer's debit
  // and the check's payment must therefore both survive the reopen, or the two sides would
  // disagree.
  ok("pos_add_session_payment_account", Json{{"sessionId", check}, {"amount", 50}, {"accountId", account["local_id"]}});
  // The close has 130 - 50 = 80 left to take, and only that 80 is reversed later.
  ok("pos_close_session", close_args(check));  // 80 in cash
  ok("pos_reopen_session", reopen(check));

  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 50);
  EXPECT_EQ(text("SELECT group_concat(kind || ' ' || printf('%.2f', amount), ', ') FROM ar_transactions"),
            "debit 50.00");
  Json status = ok("pos_session_payment_status", Json{{"sessionId", check}});
  EXPECT_EQ(status["prepaid"], 50.0);
  EXPECT_EQ(status["remaining"], 80.0);
  auto fiscal = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'void_sale'");
  ASSERT_EQ(fiscal.size(), 1u);
  EXPECT_EQ(fiscal[0]["ar_debit_reversed"], false);

  // Closed again by card, the close takes only what is still due.
  ok("pos_close_session", close_args(check, "kart"));
  EXPECT_EQ(payments(check), "account 50.00, nakit 80.00, nakit -80.00, kart 80.00");
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 50);
  Json day = ok("pos_end_of_day", Json{{"day", "2025-03-07"}});
  // The cash row and its reversal cancel out, so the day shows 50 on account plus 80 by card,
  // which is the check's 130 once and not twice.
  EXPECT_EQ(day["account_revenue"], 50.0);
  EXPECT_EQ(day["card_revenue"], 80.0);
  EXPECT_EQ(day["cash_revenue"], 0.0);
  EXPECT_EQ(day["total_revenue"], 130.0);
}

TEST_F(SessionReopenCommands, OnceTheDaysTipsArePaidOutAReopenedCheckKeepsItsTip) {
  // The tip is sent as the new amount, not as an addition: 8 after 6 means a tip of 8.
  auto tip = [&](double amount) { return Json{{"sessionId", check}, {"tip", amount}}; };
  ok("pos_set_session_tip", tip(6));
  ok("pos_close_session", close_args(check));
  // Reopened before any payout, the tip may still change.
  ok("pos_reopen_session", reopen(check));
  ok("pos_set_session_tip", tip(8));
  ok("pos_close_session", close_args(check));
  // Shared out over those who earned the tips.
  ok("pos_apply_tip_distribution", Json{{"fromDay", "2025-03-07"}, {"toDay", "2025-03-07"}, {"mode", "kazanan"}});

  ok("pos_reopen_session", reopen(check));
  EXPECT_EQ(err("pos_set_session_tip", tip(0)),
            "bahşiş değiştirilemez: bu adisyonun 8.00 TL bahşişi günün bahşiş dağıtımıyla personele ödendi — adisyonu "
            "aynı bahşişle (8.00 TL) kapatın");
  // Setting the same 8 again is accepted, so a till that resends the tip with its close is not
  // blocked.
  ok("pos_set_session_tip", tip(8));
  ok("pos_close_session", close_args(check, "kart"));
  Json tips = ok("pos_tip_report", Json{{"fromDay", "2025-03-07"}});
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]["tip_total"], 8.0) << "the shares paid out still add up to the day's tips";
}

TEST_F(SessionReopenCommands, ADayClosedAgainLeavesOneZInTheLedgerUnderTheNumberItKeeps) {
  const Json approved{{"approverPin", "9999"}};
  // Counting 0 against the day's cash sales leaves a variance, so the reason goes along with the
  // count. The returned day gives the id and the Z number used below.
  auto close_day = [&] {
    return ok("pos_day_close", Json{{"countedCash", 0}, {"varianceReason", "sayım"}, {"approverPin", "9999"}});
  };
  ok("pos_close_session", close_args(check));  // 12.35
  Json first = close_day();
  // Marks the first Z as already exported. Otherwise the pending state checked further down would
  // prove nothing, as the row might never have left it.
  sql("UPDATE fiscal_events SET export_status = 'exported', exported_at = created_at");
  ok("pos_day_reopen", day_reopen(first["id"].get<std::int64_t>(), "geç gelen adisyon", approved));
  std::int64_t late = pos.open_check(6);
  pos.send_order(late, {testing::PosFixture::free_line("Çay", 20)});
  ok("pos_close_session", close_args(late));
  close_day();

  auto zs = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'z_report'");
  // The second close of the day rewrites the existing Z event instead of adding one, with the
  // total of both checks: 12.35 + 20.00 = 32.35, or 3235 kuruş.
  ASSERT_EQ(zs.size(), 1u);
  EXPECT_EQ(zs[0]["business"]["z_no"], first["z_no"]);
  EXPECT_EQ(zs[0]["business"]["total_kurus"], 3235);
  // The rewritten Z goes back to pending so that its new total is exported too, under the number
  // it already had.
  EXPECT_EQ(text("SELECT export_status || ' ' || business_z_no FROM fiscal_events WHERE kind = 'z_report'"),
            fmt::format("pending {}", first["z_no"].get<std::int64_t>()));

  // The next day's Z carries the next number in the ledger as on paper.
  ok("pos_day_open", Json{{"openingFloat", 0}});
  Json next = close_day();
  EXPECT_EQ(text("SELECT group_concat(business_z_no, ' ') FROM (SELECT * FROM fiscal_events WHERE kind = "
                 "'z_report' ORDER BY id)"),
            fmt::format("{} {}", first["z_no"].get<std::int64_t>(), next["z_no"].get<std::int64_t>()));
}

// A skew is refused only when its size is over 86400 seconds, in either direction, and the refusal
// is given before the table is looked at. A value that cannot be read as a whole number does not
// block the reopen.
TEST_F(SessionReopenCommands, TheClockGuardTakesTheOffsetEitherWayAndPassesWhatIsNoWholeNumber) {
  ok("pos_close_session", close_args(check));
  pos.open_check(5);  // the table is taken again: every skew that passes meets that refusal next
  struct Case {
    std::string skew;
    std::string answer;
  } cases[] = {
      {"-90000", skew_refusal("25")},
      {"86401", skew_refusal("24")},
      {"-9223372036854775808", skew_refusal("2562047788015215")},
      {"86400", std::string(kOtherOpen)},
      {"+86400", std::string(kOtherOpen)},
      {"-86400", std::string(kOtherOpen)},
      {"yok", std::string(kOtherOpen)},
      {"", std::string(kOtherOpen)},
      {" 90000", std::string(kOtherOpen)},
      {"99999999999999999999", std::string(kOtherOpen)},
  };
  for (const auto& c : cases) {
    sql(fmt::format("INSERT OR REPLACE INTO meta(key, value) VALUES('clock_skew_seconds', '{}')", c.skew));
    EXPECT_EQ(err("pos_reopen_session", reopen(check)), c.answer) << c.skew;
  }
  EXPECT_EQ(text("SELECT status FROM sessions WHERE local_id = " + std::to_string(check)), "closed");
}

TEST_F(SessionReopenCommands, OnlyASettledCheckOfTheOpenDayIsReopenedWithAReasonAndAManager) {
  cashier_at_till();
  ok("pos_close_session", close_args(check));
  std::int64_t merged = pos.open_check(6);
  // The status is set directly in the table, which is enough to show that only closed and
  // written-off checks qualify.
  sql("UPDATE sessions SET status = 'merged' WHERE local_id = " + std::to_string(merged));
  std::int64_t earlier = closed_check(7, "2025-03-06", "2025-03-06T20:00:00+00:00", 30);
  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {reopen(merged), "yalnız kapanmış veya kayba yazılmış adisyon geri açılabilir"},
      {reopen(earlier), "bu adisyon önceki bir Z'de kapandı — önce o Z'yi geri açın"},
      {reopen(check, "   "), "geri açma gerekçesi zorunlu"},
      {reopen(check), std::string(kApproval)},
      {reopen(check, "yanlış masa", {{"approverPin", "1234"}}), "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı"},
      {reopen(404), "adisyon bulunamadi: 404"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_reopen_session", c.args), c.refusal) << c.args.dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'session.reopen'"), 0);
  EXPECT_EQ(ok("pos_reopen_session", reopen(check, "yanlış masa", {{"approverPin", "9999"}}))["status"], "open");
  // The repeat asks for the same approval.
  EXPECT_EQ(err("pos_reopen_session", reopen(check, "yanlış masa", {{"approverPin", "1234"}})),
            "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(err("pos_reopen_session", reopen(check, "yanlış masa")), std::string(kApproval));
  EXPECT_EQ(ok("pos_reopen_session", reopen(check, "yanlış masa", {{"approverPin", "9999"}}))["reopen_rev"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'session.reopen'"), 1);

  ok("pos_close_session", close_args(check));
  // Reason and PIN are both valid in the call that follows, so the closed day is the only thing
  // left to refuse it.
  sql("UPDATE day_sessions SET closed_at = '2025-03-07T11:00:00+00:00'");
  EXPECT_EQ(err("pos_reopen_session", reopen(check, "x", {{"approverPin", "9999"}})),
            "POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");
}

TEST_F(SessionReopenCommands, TodaysLastZIsReopenedAndKeepsItsNumber) {
  cashier_at_till();
  // Taken before any reopening and compared at the end: reopening a day, unlike reopening a check,
  // puts nothing in the sync queue.
  const std::int64_t queued = count("SELECT COUNT(*) FROM sync_queue");
  const std::int64_t today = count("SELECT id FROM day_sessions");
  // Has no WHERE clause, so it must run before yesterday's row is inserted, or both days would get
  // number 4 and the same closing time.
  sql("UPDATE day_sessions SET z_no = 4, closed_at = '2025-03-07T10:00:00+00:00', z_snapshot_json = '{}', "
      "counted_cash_cents = 5000");
  // Yesterday is inserted second and gets the higher id, so the day closed last has to be found by
  // its closing time and not by the newest row.
  sql("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(3, '2025-03-06T06:00:00+00:00', "
      "'2025-03-06T20:00:00+00:00')");
  const std::int64_t yesterday = count("SELECT MAX(id) FROM day_sessions");
  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {day_reopen(99), "gun oturumu bulunamadi: 99"},
      {day_reopen(yesterday, "sayım", {{"approverPin", "9999"}}),
       "bu gün en son kapanan gün değil — sonraki Z'ler önce geri açılmalı (mükerrer sayım riski)"},
      {day_reopen(today, "  "), "gün geri açma gerekçesi zorunlu"},
      {day_reopen(today), std::string(kApproval)},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_day_reopen", c.args), c.refusal) << c.args.dump();

  Json day = ok("pos_day_reopen", day_reopen(today, " sayım hatası ", {{"approverPin", "9999"}}));
  EXPECT_EQ(day["id"], today);
  // The day keeps its number 4 and the count of 5000 cents, shown as 50.0, but loses its closing
  // time and the stored Z snapshot, which would no longer match once more is sold.
  EXPECT_EQ(day["z_no"], 4);
  EXPECT_EQ(day["closed_at"], nullptr);
  EXPECT_EQ(day["counted_cash"], 50.0);
  EXPECT_EQ(text("SELECT COALESCE(z_snapshot_json, '-') FROM day_sessions WHERE id = " + std::to_string(today)), "-");
  EXPECT_EQ(text("SELECT ref || '|' || old_value || '|' || new_value || '|' || reason FROM pos_audit_log WHERE "
                 "action = 'reopen_day'"),
            "Gün Z-4|closed|open|sayım hatası");
  // An open day is answered as it is, with nothing written, once the approval a reopen asks for passes.
  EXPECT_EQ(err("pos_day_reopen", day_reopen(today, "", {{"approverPin", "1234"}})),
            "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(err("pos_day_reopen", day_reopen(today, "")), std::string(kApproval));
  EXPECT_EQ(ok("pos_day_reopen", day_reopen(today, "", {{"approverPin", "9999"}}))["id"], today);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log WHERE action = 'reopen_day'"), 1);
  // The same day was refused earlier for not being the last one closed. Now that today is open
  // again, the refusal names the open day instead.
  EXPECT_EQ(err("pos_day_reopen", day_reopen(yesterday, "sayım", {{"approverPin", "9999"}})),
            "başka bir açık gün var — önce onu kapatın");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), queued);
}

TEST_F(SessionReopenCommands, ADayClosedLateLastNightIsNotReopenedAfterLocalMidnight) {
  // Removes the fixture's open day, which would otherwise bring up the refusal about another open
  // day.
  sql("DELETE FROM day_sessions");
  // Closed at 23:30 in Istanbul on 6 March.
  sql("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(1, '2025-03-06T06:00:00+00:00', "
      "'2025-03-06T20:30:00+00:00')");
  const std::int64_t day = count("SELECT id FROM day_sessions");
  // Only 35 minutes have passed since the close and the UTC date is the same, so a comparison in
  // UTC would wrongly let this through. The local date decides.
  set_clock("2025-03-06T21:05:00+00:00");  // 00:05 on 7 March there, still 6 March in UTC
  EXPECT_EQ(err("pos_day_reopen", day_reopen(day)),
            "yalnız BUGÜN kapanan gün geri açılabilir (geçmiş günün Z'si düzeltme kaydı gerektirir)");
  set_clock("2025-03-06T20:45:00+00:00");  // 23:45 the same evening
  // The refused attempt left the day closed, so it can still be reopened when the clock is set
  // back to the evening of its close.
  EXPECT_EQ(ok("pos_day_reopen", day_reopen(day))["closed_at"], nullptr);
}

}  // namespace
}  // namespace morvika::app
