/*
 * Drives the commands that close a check, with one payment or split into parts, and looks at what
 * a close leaves behind: the check's state, its payments, the queued close row, the printed bill
 * and the started sync. The tests start from the fixture's open check on table 5, whose total is
 * 12.35, and share its clock, printer and database. Helpers build the arguments, ok() or err()
 * runs the command, and the assertions then read the stored rows as well as the answer. Order
 * matters within a test: refusals leave the check open for the next call, while a successful close
 * uses it up, so the loops that close repeatedly open a new check each time.
 */
#include <gtest/gtest.h>

#include <future>

#include "checkout_fixture.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

using std::chrono::seconds;

// Answered while the table is QR-locked and force is absent or false. The text asks the user to
// confirm, which the page expresses by sending force as true.
constexpr std::string_view kPreCheck =
    "Müşteri şu anda QR'dan ödeme yapıyor — birkaç saniye bekleyip yenileyin (yine de kapatmak için onaylayın)";
// Answered when force is true but the lock is not yet stale, so confirming alone does not get past
// a running payment. The tests compare the whole text, so any rewording has to be made here too.
constexpr std::string_view kLockWrapped =
    "QR ödeme kilidi kapanışı engelledi: müşteri şu an QR ile ödüyor — ödeme tamamlanmadan masa kapatılamaz. "
    "Müşterinin ödemesi tamamlanınca kilit senkronla düşer; ödeme tamamlanmazsa kilit yaklaşık 10 dakika sonra "
    "kendiliğinden bayat sayılır ve kapanış açılır — o zaman tekrar deneyin.";

// The argument helpers read the fixture's check at the moment they are called. A test that assigns
// a new id to check therefore redirects every later close_args() and split_args() call to that
// check.
class SessionCloseCommands : public testing::CheckoutFixture {
 protected:
  Json close_args(Json extra = Json::object(), std::string method = "nakit") {
    Json args{{"sessionId", check}, {"serviceCharge", 0}, {"paymentMethod", std::move(method)}};
    // Extras are written last and replace defaults of the same name. That is how a case sends
    // serviceCharge -1 or sessionId 404 without a builder of its own.
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  // One payment of a split close. An empty items array means the part pays an amount without
  // naming lines of the check.
  static Json part(std::string method, double amount, Json items = Json::array(), Json extra = Json::object()) {
    Json p{{"method", std::move(method)}, {"amount", amount}, {"items", std::move(items)}};
    for (auto& [key, value] : extra.items()) p[key] = value;
    return p;
  }
  Json split_args(Json parts, Json extra = Json::object()) {
    Json args{{"sessionId", check}, {"serviceCharge", 0}, {"splits", std::move(parts)}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  // A second line on the check: two teas (24.00) in an order of their own; answers the line's id.
  std::int64_t teas() {
    // The order holds a single line, so looking it up by order id gives exactly the tea line.
    std::int64_t order = pos.send_order(check, {pos.line(kTea, 2)});
    return testing::must(
               lock()->query_value<std::int64_t>("SELECT local_id FROM order_items WHERE order_local_id = ?1", order),
               "teas")
        .value();
  }
  int syncs(const std::string& command, Json args) {
    // Runs against the fixture's own database, so a check closed earlier through ok() is already
    // closed here.
    return testing::syncs_started_by(table, *ctx.db, "http://127.0.0.1:9", command, std::move(args));
  }
};

TEST_F(SessionCloseCommands, ACloseSettlesTheCheckQueuesOneStampedRowAndPrintsTheBill) {
  // The service charge is added to the check: 12.35 + 1.65 = 14.00, which must then appear alike
  // in the answer, the payment and the bill.
  Json closed = ok("pos_close_session", close_args({{"serviceCharge", 1.65}}, "kart"));
  EXPECT_EQ(closed["status"], "closed");
  EXPECT_EQ(closed["total"], 14.0);
  EXPECT_EQ(payments(check), "kart 14.00");
  // Fatal on failure, because the payload parsed next exists only if the row was queued.
  ASSERT_EQ(close_rows(check), 1);
  Json row = Json::parse(close_payload(check));
  EXPECT_EQ(row["settled_day"], "2025-03-07");
  EXPECT_EQ(row["closed_at"], closed["closed_at"]);
  EXPECT_EQ(row["service_charge"], 1.65);
  // The key is stored twice, in the queue's own column and inside the payload, and the two must
  // agree.
  EXPECT_EQ(text("SELECT idempotency_key FROM sync_queue WHERE operation = 'session.close'"), row["idempotency_key"]);
  auto bills = printed_texts(1);
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_NE(bills[0].find("14,00"), std::string::npos) << bills[0];

  // Closing it again answers the stored check: no second row, no bill, no sync; force and a lock play no part.
  qr_lock(std::nullopt);
  Json again = ok("pos_close_session", close_args({}, "meal_card"));
  EXPECT_EQ(again["closed_at"], closed["closed_at"]);
  EXPECT_EQ(again["total"], 14.0);
  // A third close, this time counting syncs. Zero shows that a repeat is not treated as a new
  // write.
  EXPECT_EQ(syncs("pos_close_session", close_args()), 0);
  EXPECT_EQ(close_rows(check), 1);
  EXPECT_EQ(prints(), 1);
  // The lock set above still has no start time, so the repeat was answered without the lock being
  // looked at and stamped.
  EXPECT_EQ(text("SELECT COALESCE(payment_lock_since, '-') FROM tables WHERE id = 5"), "-");
}

// The answer tells the rounding the close stored, as a second reading of the check does.
TEST_F(SessionCloseCommands, ACashCloseAnswersTheRoundingItStored) {
  sql("INSERT OR REPLACE INTO meta(key, value) VALUES('cash_rounding', '0.25')");
  // With a step of 0.25, 12.35 is 49.4 steps and rounds to 49, which is 12.25. The difference kept
  // is 12.25 - 12.35 = -0.10.
  Json closed = ok("pos_close_session", close_args());
  EXPECT_EQ(payments(check), "nakit 12.25");
  EXPECT_EQ(closed["cash_rounding_diff"], -0.1);
  EXPECT_EQ(ok("pos_get_session", Json{{"sessionId", check}})["cash_rounding_diff"], -0.1);
}

// Two gates stand in the way of the close: the first asks for confirmation, the second holds even
// a confirmed close until the lock has aged out.
TEST_F(SessionCloseCommands, AQrPaymentHoldsTheCloseUntilConfirmedAndThenUntilItsLockIsStale) {
  qr_lock(std::nullopt);
  EXPECT_EQ(err("pos_close_session", close_args()), kPreCheck);
  EXPECT_EQ(err("pos_close_session", close_args({{"force", false}})), kPreCheck);
  // The unconfirmed refusals only read the lock. Had they stamped it, the ten minutes would
  // already be running before anyone confirmed.
  EXPECT_EQ(text("SELECT COALESCE(payment_lock_since, '-') FROM tables WHERE id = 5"), "-");

  EXPECT_EQ(err("pos_close_session", close_args({{"force", true}})), kLockWrapped);
  // A lock without a start time could never grow stale, so the confirmed attempt stamps it with
  // the current time. The stamp must survive although the close itself is refused.
  EXPECT_EQ(text("SELECT payment_lock_since FROM tables WHERE id = 5"), now_store());
  // The dash stands where a closed check shows its payment method.
  EXPECT_EQ(check_state(check), "open - 12.35");

  // One second more than the 600 seconds after which the lock counts as stale, measured from the
  // stamp made by the refused close.
  pos.clock().advance(seconds(601));
  EXPECT_EQ(ok("pos_close_session", close_args({{"force", true}}))["status"], "closed");
  EXPECT_EQ(close_rows(check), 1);
}

TEST_F(SessionCloseCommands, TheStoresRefusalsReachThePageUnchangedAndWriteNothing) {
  cashier_at_till();
  Json account = ok("pos_ar_create_account", Json{{"input", {{"name", "Ayşe"}}}});
  // A limit of 10 is below the check's 12.35, so charging the account exceeds it and needs an
  // approver.
  sql("UPDATE ar_accounts SET credit_limit = 10");
  // All cases run against one check, which works only because each refusal leaves it open.
  // "parcali" is refused as an input here even though a split close stores it as a result.
  struct Case {
    Json extra;
    std::string method;
    std::string refusal;
  } cases[] = {
      {{{"mealCardProvider", "  "}}, "meal_card", "yemek kartı sağlayıcısı gerekli"},
      {Json::object(), "account", "cari hesap seçilmedi"},
      {{{"accountId", account["local_id"]}},
       "account",
       "POS_ERR:CREDIT_LIMIT_EXCEEDED:cari kredi limiti aşılıyor — kapanış için yönetici PIN'i gerekli"},
      {Json::object(), "online", "gecersiz odeme yontemi: online"},
      {Json::object(), "parcali", "gecersiz odeme yontemi: parcali"},
      {Json::object(), "", "gecersiz odeme yontemi: "},
      {{{"serviceCharge", -1}}, "nakit", "servis ucreti negatif/gecersiz olamaz"},
      {{{"sessionId", 404}}, "nakit", "adisyon bulunamadi: 404"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_close_session", close_args(c.extra, c.method)), c.refusal);
  // Closing the business day after the loop keeps the cases above from meeting this refusal
  // instead of their own.
  sql("UPDATE day_sessions SET closed_at = '2025-03-07T11:00:00+00:00'");
  EXPECT_EQ(err("pos_close_session", close_args()), "POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");

  EXPECT_EQ(check_state(check), "open - 12.35");
  // Neither count can be negative, so a sum of zero proves that both are zero.
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_payments") + count("SELECT COUNT(*) FROM sync_queue WHERE "
                                                                   "operation = 'session.close'"),
            0);
  EXPECT_EQ(prints(), 0);

  // A manager's PIN lets the account go over its limit.
  sql("UPDATE day_sessions SET closed_at = NULL");
  EXPECT_EQ(ok("pos_close_session",
               close_args({{"accountId", account["local_id"]}, {"approverPin", "9999"}}, "account"))["status"],
            "closed");
  // The whole 12.35 is charged to the account, not just the 2.35 above its limit.
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 12.35);
}

TEST_F(SessionCloseCommands, APrinterThatIsOffLeavesTheCheckClosedQueuedAndSynced) {
  printer_off();
  // The error concerns the bill alone: by the time printing fails the close is already stored, and
  // its text says so. A caller must not take this error as a check still open.
  EXPECT_TRUE(err("pos_close_session", close_args()).starts_with("Adisyon kapatildi ancak yazici hatasi: "));
  EXPECT_EQ(check_state(check), "closed nakit 12.35");
  EXPECT_EQ(close_rows(check), 1);
  printers({{"kasa", printer->port()}});
  EXPECT_EQ(ok("pos_close_session", close_args())["status"], "closed");
  EXPECT_EQ(prints(), 1) << "the failed bill only: a repeat prints nothing";

  // The sync starts whatever the bill's fate: here the default configuration has no printer.
  std::int64_t other = pos.open_check(7);
  // This check has no orders, so it closes at 0.00.
  EXPECT_EQ(syncs("pos_close_session", Json{{"sessionId", other}, {"serviceCharge", 0}, {"paymentMethod", "kart"}}), 1);
  EXPECT_EQ(check_state(other), "closed kart 0.00");
}

// The two closes name different methods, so a second payment or an answer built from the loser's
// arguments would show up as a difference.
TEST_F(SessionCloseCommands, TwoClosesAtOnceQueueOneRow) {
  auto a = std::async(std::launch::async, [&] { return timed("pos_close_session", close_args()); });
  auto b = std::async(std::launch::async, [&] { return timed("pos_close_session", close_args({}, "kart")); });
  // Both results are collected before the first fatal assertion, so a failure is reported with
  // neither close still running.
  auto first = a.get();
  auto second = b.get();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(to_text(*first), to_text(*second));
  EXPECT_EQ(close_rows(check), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_payments"), 1);
  EXPECT_EQ(prints(), 1);
}

// Parts in different methods store the check as "parcali", while parts sharing one method store
// that method. In both cases the payments stay separate: 10.00 + 2.35 = 12.35.
TEST_F(SessionCloseCommands, ASplitClosePaysEachPartInItsMethod) {
  struct Case {
    std::string first, second;
    std::string stored;
  } cases[] = {
      {"nakit", "kart", "closed parcali 12.35"},
      {"kart", "kart", "closed kart 12.35"},
  };
  std::int64_t table_id = 10;
  for (const auto& c : cases) {
    check = pos.open_check(++table_id);
    pos.send_order(check, {testing::PosFixture::free_line("Çorba", 12.35)});
    Json closed = ok("pos_close_session_split", split_args(Json::array({part(c.first, 10), part(c.second, 2.35)})));
    EXPECT_EQ(closed["status"], "closed");
    EXPECT_EQ(check_state(check), c.stored);
    EXPECT_EQ(payments(check), fmt::format("{} 10.00, {} 2.35", c.first, c.second));
    EXPECT_EQ(close_rows(check), 1);
  }
  EXPECT_EQ(prints(), 2);
}

// The stored method depends on every payment of the check, including those made before the close.
// A "kart" part followed by a "nakit" close therefore gives "parcali".
TEST_F(SessionCloseCommands, ACheckPaidByMoreThanOneMethodIsParcaliWhicheverCloseEndsIt) {
  struct Case {
    std::string interim;  // the method of a part of 5.00 paid before the close
    std::string command;
    Json parts;  // the split close's parts; none: a close "nakit"
    std::string stored;
  } cases[] = {
      {"kart", "pos_close_session", nullptr, "closed parcali 12.35"},
      {"nakit", "pos_close_session", nullptr, "closed nakit 12.35"},
      {"kart", "pos_close_session_split", Json::array({part("nakit", 3), part("nakit", 4.35)}), "closed parcali 12.35"},
      {"nakit", "pos_close_session_split", Json::array({part("nakit", 3), part("nakit", 4.35)}), "closed nakit 12.35"},
  };
  std::int64_t table_id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interim + " then " + c.command);
    check = pos.open_check(++table_id);
    pos.send_order(check, {testing::PosFixture::free_line("Çorba", 12.35)});
    // The 5.00 already paid leaves 12.35 - 5.00 = 7.35, which is what the split parts 3 + 4.35 add
    // up to. Parts cover the remainder, not the full total.
    ok("pos_add_session_payment", Json{{"sessionId", check}, {"method", c.interim}, {"amount", 5}});
    ok(c.command, c.parts.is_null() ? close_args() : split_args(c.parts));
    EXPECT_EQ(check_state(check), c.stored);
    // Earlier rounds leave their own sale events behind, so only the newest one belongs to this
    // check.
    auto sale = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'sale' ORDER BY id DESC LIMIT 1");
    ASSERT_EQ(sale.size(), 1u);
    // The method starts after the 7 characters of "closed " and runs to the next space. In "closed
    // parcali 12.35" that space is at 14, so 14 - 7 = 7 characters are taken.
    EXPECT_EQ(sale[0]["payment_method"], c.stored.substr(7, c.stored.find(' ', 7) - 7));
  }
}

TEST_F(SessionCloseCommands, ItemsNamedByTheParts) {
  std::int64_t tea_line = teas();  // the check: 12.35 + 24.00
  // A line that exists but belongs to the check of table 8. It shows that an id is looked up
  // within the check being closed, not merely among all lines.
  std::int64_t foreign = [&] {
    std::int64_t other = pos.open_check(8);
    std::int64_t order = pos.send_order(other, {pos.line(kAyran)});
    return testing::must(
               lock()->query_value<std::int64_t>("SELECT local_id FROM order_items WHERE order_local_id = ?1", order),
               "foreign")
        .value();
  }();
  auto item = [](std::int64_t id, double qty) { return Json{{"item_local_id", id}, {"qty", qty}}; };
  // The line quantities are added up across parts: 1.5 + 1 = 2.50 of 2 teas. Those parts pay only
  // 30.00 of 36.35, yet the quantity is what gets reported, so lines are checked before the sum.
  struct Case {
    Json parts;
    std::string refusal;
  } cases[] = {
      {Json::array(), "en az bir tahsilat parçası gerekir"},
      {Json::array(
           {part("nakit", 18, Json::array({item(tea_line, 1.5)})), part("kart", 12, Json::array({item(tea_line, 1)}))}),
       "kalem fazla bölüştürülmüş (adet 2.50 > 2.00)"},
      {Json::array({part("nakit", 36.35, Json::array({item(foreign, 1)}))}),
       fmt::format("kalem bu adisyona ait değil veya iptal edilmiş: {}", foreign)},
      {Json::array({part("nakit", 36.35, Json::array({item(tea_line, 0)}))}), "kalem adedi geçersiz"},
      {Json::array({part("account", 36.35)}), "cari hesap seçilmedi"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_close_session_split", split_args(c.parts)), c.refusal);
  EXPECT_EQ(check_state(check), "open - 36.35");

  // A named total at most 0.001 over the line's quantity passes.
  Json closed =
      ok("pos_close_session_split",
         split_args(Json::array({part("nakit", 12.01, Json::array({item(tea_line, 1.001)})),
                                 part("kart", 11.99, Json::array({item(tea_line, 1)})), part("kart", 12.35)})));
  EXPECT_EQ(closed["status"], "closed");
  // The quantities come to 1.001 + 1 = 2.001, and the amounts to 12.01 + 11.99 + 12.35 = 36.35.
  // The quantity is stored as sent, not trimmed to the line.
  EXPECT_EQ(text("SELECT payment_items_json FROM session_payments WHERE method = 'nakit'"),
            fmt::format(R"([{{"item_local_id":{},"qty":1.001}}])", tea_line));
}

// The line still belongs to this check, so only its void status can cause the refusal, which
// shares its text with a line from another check.
TEST_F(SessionCloseCommands, AVoidLineCannotBeNamed) {
  std::int64_t tea_line = teas();
  sql("UPDATE order_items SET status = 'void' WHERE local_id = " + std::to_string(tea_line));
  EXPECT_EQ(
      err("pos_close_session_split",
          split_args(Json::array(
              {part("nakit", 12.35, Json::array({Json{{"item_local_id", tea_line}, {"qty", 1}}})), part("kart", 24)}))),
      fmt::format("kalem bu adisyona ait değil veya iptal edilmiş: {}", tea_line));
}

// Unlike the plain close, a split close asks for confirmation before it finds out that the check
// is already closed.
TEST_F(SessionCloseCommands, ASplitCloseOfAQrLockedTableAsksForConfirmationEvenWhenClosed) {
  const Json parts = Json::array({part("nakit", 12.35)});
  qr_lock(std::nullopt);
  EXPECT_EQ(err("pos_close_session_split", split_args(parts)), kPreCheck);
  EXPECT_EQ(err("pos_close_session_split", split_args(parts, {{"force", true}})), kLockWrapped);
  pos.clock().advance(seconds(601));
  Json closed = ok("pos_close_session_split", split_args(parts, {{"force", true}}));

  // Closed, and the table locked again by a later QR payment.
  qr_lock(now_store());
  EXPECT_EQ(err("pos_close_session_split", split_args(parts, {{"force", false}})), kPreCheck);
  // The new lock is fresh, yet the confirmed repeat gets the stored check, because the staleness
  // rule applies only to a check that is still to be closed.
  EXPECT_EQ(ok("pos_close_session_split", split_args(parts, {{"force", true}}))["closed_at"], closed["closed_at"]);
  EXPECT_EQ(syncs("pos_close_session_split", split_args(parts, {{"force", true}})), 0);
  EXPECT_EQ(close_rows(check), 1);
  EXPECT_EQ(prints(), 1);
}

// The parts were made for 12.35, but the QR order raises what is owed to 12.35 + 6.50 = 18.85.
// Closing anyway would leave 6.50 unpaid, so the sums must match.
TEST_F(SessionCloseCommands, AQrOrderArrivingAfterThePartsWereMadeRefusesTheSplit) {
  const Json parts = Json::array({part("nakit", 10), part("kart", 2.35)});
  remote_order(1, 5, 6.5);
  sql("UPDATE sessions SET remote_total = 6.5");
  EXPECT_EQ(err("pos_close_session_split", split_args(parts)),
            "tahsilat parçaları toplamı (12.35) hesap toplamına (18.85) eşit değil");
  EXPECT_EQ(check_state(check), "open - 12.35");
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_payments") + count("SELECT COUNT(*) FROM sync_queue WHERE "
                                                                   "operation = 'session.close'"),
            0);
}

}  // namespace
}  // namespace morvika::app
