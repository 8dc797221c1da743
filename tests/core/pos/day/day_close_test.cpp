/*
 * Closes days in a scratch store and checks what is left behind: the drawer difference and its
 * approval, the counted cards and banknotes, the fiscal event, the outbox row and the Z report.
 * busy_day writes a day whose drawer should hold 1 225; the tests either run the whole close or
 * call one part of it on a day row set by hand. Results are read back with plain SQL as well as
 * from the returned values. The fixture keeps its store locked for the whole test, so code that
 * takes the lock itself needs another store.
 */
#include "pos/day/day_close.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "pos/day/day_session.hpp"
#include "pos/reports/eod_build.hpp"
#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "support/db_shape.hpp"
#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

using testing::count;
using testing::text;

// The rows of busy_day are stamped one to five hours after this, so a report that starts at the
// opening takes in the whole day.
constexpr std::string_view kOpened = "2026-03-05T06:00:00+00:00";

// Float 200; then 1 000 cash sales, 50 cash on accounts, 20 cash tips, −30 moved out and 15 refunded in
// cash: 1 225 expected in the drawer.
std::int64_t busy_day(db::Db& db) {
  // The units differ between the helpers: the float here and the refund below are in kuruş (20000
  // is 200.00, 1500 is 15.00), while the order, account and payment amounts are in lira.
  std::int64_t id = testing::open_day_row(db, kOpened, 20000);
  testing::insert_order(db, {.created_at = "2026-03-05T07:00:00+00:00", .total = 1000.0});
  testing::insert_ar_transaction(db, "credit", 50.0, "nakit", "2026-03-05T08:00:00+00:00");
  // A card payment must not reach the drawer. Its 80 shows up in the live report's total revenue
  // of 1 080, but not in the 1 225 expected in cash.
  testing::insert_payment(db, 1, "kart", 80.0, "2026-03-05T09:00:00+00:00", 0.0);
  // The amount is 0 and the tip 20, so this row adds to the drawer by its tip alone.
  testing::insert_payment(db, 1, "nakit", 0.0, "2026-03-05T09:00:00+00:00", 20.0);
  // The amount is stored positive and the kind makes it leave the drawer. ASSERT_TRUE cannot stand
  // here: it returns without a value, and this helper has to give back the day's id.
  EXPECT_TRUE(
      db.run("INSERT INTO cash_movements(kind, amount, reason, day_session_id, created_at) "
             "VALUES('paid_out', 30, 'tedarikci_odeme', ?1, '2026-03-05T10:00:00+00:00')",
             id));
  testing::insert_refund(db, 1500, "nakit", "2026-03-05T11:00:00+00:00");
  return id;
}

// Members are destroyed in reverse order, so the guard gives up its lock before the store goes
// away. Keep db declared after store.
class DayCloseTest : public ::testing::Test {
 protected:
  testing::CheapPinHashing cheap_pins;
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

// Expected is 1 225, so counting 1 220 is −5.00 and counting 1 230 is +5.00. The reason is asked
// for before the approval: with a threshold of 4 and neither given, the error is about the reason.
// Approval is needed only beyond the threshold, so a difference of 5 passes without a PIN when the
// threshold is 5. The difference is taken in whole kuruş: 1225.0009 rounds to 1225.00 and counts
// as none, and a reason given where there is no difference is dropped.
TEST_F(DayCloseTest, VarianceNeedsAReasonAndBeyondTheThresholdAManagerPin) {
  struct Case {
    const char* threshold;
    double counted;
    bool carry;
    std::optional<std::string> reason;
    std::optional<std::string> pin;
    const char* outcome;  // the error, or the reason and approver kept
  } cases[] = {
      {"4", 1225.0, false, "gereksiz", std::nullopt, "- -"},
      {"4", 1225.0009, false, std::nullopt, std::nullopt, "- -"},
      {"4", 1220.0, false, " ", std::nullopt, "Kasa farkı -5.00 TL — gerekçe zorunlu"},
      {"4", 1220.0, true, std::nullopt, std::nullopt, "Kasa farkı -5.00 TL — devrederken gerekçe (açıklama) zorunlu"},
      {"4", 1220.0, false, "eksik", std::nullopt, "Kasa farkı -5.00 TL eşiği aşıyor — yönetici onayı gerekli"},
      {"4", 1230.0, true, "fazla", std::nullopt, "Kasa farkı 5.00 TL eşiği aşıyor — yönetici onayı gerekli"},
      {"4", 1220.0, false, "eksik", "1111", "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı"},
      {"4", 1220.0, false, " eksik ", "9999", "eksik 2"},
      {"5", 1220.0, true, "eksik", std::nullopt, "eksik -"},
  };
  // A blank reason counts as missing and " eksik " is kept trimmed. The PIN 1111 is a real one but
  // a cashier's, so it is refused like an unknown one.
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("threshold {} counted {} carry {}", c.threshold, c.counted, c.carry));
    // with_pin_check takes the lock itself and the fixture's store is already locked by db, so
    // each case runs in a store of its own.
    testing::TestStore fresh;
    {
      // The inner block ends the lock before with_pin_check asks for it.
      auto db2 = fresh.lock();
      busy_day(*db2);
      // The cashier goes in first, which makes the manager staff id 2, the approver in the outcome
      // "eksik 2".
      testing::insert_staff_row(*db2, "Ali", kRoleCashier, pin_hash_new("1111").value());
      testing::insert_staff_row(*db2, "Mert", kRoleManager, pin_hash_new("9999").value());
      ASSERT_TRUE(meta_set(*db2, "cash_variance_threshold", c.threshold));
    }
    // As the day commands call it: the PIN verified before the lock is taken again.
    auto r = with_pin_check(fresh.shared(), PinQuery::approval(c.pin), [&](db::Db& d, const PinCheck& pin) {
      // The day is read inside the callback, under the same lock as the variance. The first
      // value() opens the result, the second the optional day.
      DaySession day = day_current(d).value().value();
      return day_close_variance(d, day, c.counted, c.carry, c.reason, pin);
    });
    // A refused case ends here with its whole error text compared; the figures below exist only
    // for an accepted one.
    if (!r) {
      EXPECT_EQ(r.error().chain(), c.outcome);
      continue;
    }
    EXPECT_EQ(r->expected_cash, 1225.0);
    EXPECT_EQ(fmt::format("{} {}", r->variance.reason.value_or("-"),
                          r->variance.approved_by ? std::to_string(*r->variance.approved_by) : "-"),
              c.outcome);
  }
}

// A sum that cannot be read has to stop the variance. Were the missing table taken as 0, the
// drawer would be expected to hold 1 175 and the correct count of 1 225 would look 50 over.
TEST_F(DayCloseTest, AnUnreadableDrawerSumFailsTheVariance) {
  std::int64_t id = busy_day(*db);
  ASSERT_TRUE(db->exec("DROP TABLE ar_transactions"));
  // The count is exactly right and no PIN is given, so neither a missing reason nor a missing
  // approval can be what fails.
  auto r = day_close_variance(*db, day_get(*db, id).value(), 1225.0, false, std::nullopt,
                              PinCheck::unverified(PinQuery::approval(std::nullopt)));
  ASSERT_FALSE(r);
  // The error has to name the table, which tells it from a refusal over the difference.
  EXPECT_NE(r.error().chain().find("ar_transactions"), std::string::npos) << r.error().chain();
}

// The two card counts are written as a pair: giving one of them clears the other, and giving
// neither leaves both as they were.
TEST_F(DayCloseTest, CountedCardsAreSetTogetherAndCleared) {
  std::int64_t id = testing::open_day_row(*db, kOpened);
  auto cards = [&] {
    return text(*db, fmt::format("SELECT COALESCE(counted_card_cents, 'null') || ' ' || "
                                 "COALESCE(counted_meal_card_cents, 'null') FROM day_sessions WHERE id = {}",
                                 id));
  };
  ASSERT_TRUE(day_counted_card_set(*db, id, 10.0, 25.5));
  EXPECT_EQ(cards(), "1000 2550");
  // Neither is given, so this is not a way to clear them: 1000 and 2550 stay.
  ASSERT_TRUE(day_counted_card_set(*db, id, std::nullopt, std::nullopt));
  EXPECT_EQ(cards(), "1000 2550");
  // Only the card count is given. It becomes 150050 kuruş and the earlier meal card count of 2550
  // turns to null.
  ASSERT_TRUE(day_counted_card_set(*db, id, 1500.50, std::nullopt));
  EXPECT_EQ(cards(), "150050 null");
  EXPECT_EQ(day_get(*db, id).value().counted_card, 1500.5);
}

// The sum is made in kuruş: three of 0.05 and one of 0.1 are 15 + 10 = 25, so exactly 0.25, while
// 0.05 × 3 in doubles is not exactly 0.15. A line with a count of 0 is valid and stays in the
// JSON.
TEST_F(DayCloseTest, ABanknoteCountAddsUpInKurusAndKeepsItsLines) {
  struct Case {
    std::vector<DenominationLine> lines;
    std::string outcome;  // "total json", or the error
  } cases[] = {
      {{{200, 3}, {0.5, 4}}, "602 [[200.0,3],[0.5,4]]"},
      {{{50, 0}}, "0 [[50.0,0]]"},
      {{{0.05, 3}, {0.1, 1}}, "0.25 [[0.05,3],[0.1,1]]"},
      {{{200, 3}, {0, 5}}, "gecersiz kupur satiri"},
      {{{50, -1}}, "gecersiz kupur satiri"},
      {{{-5, 1}}, "gecersiz kupur satiri"},
      {{{std::numeric_limits<double>::infinity(), 1}}, "gecersiz kupur satiri"},
      {{{200, INT64_MAX}}, "tutar çok büyük: 1.8446744073709552e+21"},
  };
  // One bad line refuses the whole count, as {0, 5} does next to a good {200, 3}. Denominations
  // must be finite and above 0 and counts not negative. A product too large for an amount is an
  // error of its own and does not wrap around.
  for (const auto& c : cases) {
    auto r = denomination_count(c.lines);
    EXPECT_EQ(r ? fmt::format("{} {}", r->total, r->json) : r.error().chain(), c.outcome);
  }
}

// The banknote lines and card counts belong to the same transaction as the close. The same call is
// made twice, first with a write that fails and then without it.
TEST_F(DayCloseTest, TheCountsAreStoredByTheCloseItselfOrNotAtAll) {
  std::int64_t id = testing::open_day_row(*db, kOpened);
  auto counts = [&] {
    return text(*db, fmt::format("SELECT COALESCE(denominations_json, 'null') || ' ' || COALESCE(counted_card_cents, "
                                 "'null') || ' ' || COALESCE(counted_meal_card_cents, 'null') || ' ' || "
                                 "(closed_at IS NULL) FROM day_sessions WHERE id = {}",
                                 id));
  };
  // The trigger fires for an UPDATE that sets counted_card_cents and aborts it, so the failure
  // comes from inside the close and not from its checks on the input.
  ASSERT_TRUE(
      db->exec("CREATE TRIGGER card_write_fails BEFORE UPDATE OF counted_card_cents ON day_sessions "
               "BEGIN SELECT RAISE(ABORT, 'disk dolu'); END"));
  // The cash argument below is 0.0 although these lines come to 600: the close stores the JSON as
  // given and takes the counted cash from its own argument.
  DayCloseCounts given{.denominations_json = "[[200.0,3]]", .counted_card = 80.5, .counted_meal_card = std::nullopt};
  auto r = day_close(*db, std::nullopt, false, std::nullopt, std::nullopt, 0.0, given);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "disk dolu");
  // The last figure is 1 while the day is open. Nothing given was kept, the banknote lines
  // included, and the day did not close.
  EXPECT_EQ(counts(), "null null null 1");
  // The Z event and the outbox row must go back with the rest, or a day still open would be
  // reported as closed.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM fiscal_events") + count(*db, "SELECT COUNT(*) FROM sync_queue"), 0);

  ASSERT_TRUE(db->exec("DROP TRIGGER card_write_fails"));
  // The failed attempt left nothing in the way, so the same arguments now close the day.
  r = day_close(*db, std::nullopt, false, std::nullopt, std::nullopt, 0.0, given);
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(counts(), "[[200.0,3]] 8050 null 0");
  EXPECT_EQ(r->counted_card, 80.5);
}

// The payload is built from a day row closed by hand, so what it says depends on this row and the
// snapshot passed in, not on day_close.
TEST_F(DayCloseTest, OutboxPayloadNamesItsKeyAndDropsTheUnsentOpening) {
  std::int64_t id = testing::open_day_row(*db, kOpened, 20000);
  // The first staff row gets id 1, which variance_approved_by points at below; the payload carries
  // the name, not the id.
  testing::insert_staff_row(*db, "Mert", kRoleManager, "x");
  ASSERT_TRUE(outbox_enqueue(*db, "day", id, "day.open", "{}", fmt::format("day-open:{}", id)));
  // Another day's unsent opening stays.
  ASSERT_TRUE(outbox_enqueue(*db, "day", id + 1, "day.open", "{}", "day-open:other"));
  // The figures agree with each other: 122000 − 122500 = −500 kuruş, sent as −5.0 lira. close_rev
  // 1 makes this a first close, whose key has no revision in it.
  ASSERT_TRUE(
      db->run("UPDATE day_sessions SET closed_at = '2026-03-05T22:00:00+00:00', counted_cash_cents = 122000, "
              "expected_cash_cents = 122500, over_short_cents = -500, variance_reason = 'eksik', "
              "variance_approved_by = 1, close_rev = 1 WHERE id = ?1",
              id));

  // A snapshot that does not parse does not stop the payload. The report goes as null and the
  // revenue figures as 0, while the drawer figures still come from the day row.
  ASSERT_TRUE(day_close_outbox_payload(*db, id, "not json"));
  auto payload = [&] {
    return text(*db, "SELECT payload_json FROM sync_queue WHERE operation = 'day.close' AND synced_at IS NULL");
  };
  EXPECT_EQ(payload(),
            R"({"account_revenue":0.0,"card_revenue":0.0,"cash_revenue":0.0,"closed_at":"2026-03-05T22:00:00+00:00",)"
            R"("counted_cash":1220.0,"expected_cash":1225.0,"idempotency_key":"day:1","local_day_id":1,)"
            R"("meal_card_revenue":0.0,"net_revenue":0.0,)"
            R"("note":null,"online_revenue":0.0,"opened_at":"2026-03-05T06:00:00+00:00","opening_float":200.0,)"
            R"("order_count":0,"over_short":-5.0,"refund_total":0.0,"report_json":null,"total_revenue":0.0,)"
            R"("variance_approved_by_name":"Mert","variance_reason":"eksik","z_no":1})");
  // Of the two unsent openings the day's own is gone and the other day's is left.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sync_queue WHERE operation = 'day.open'"), 1);

  // Sent, then closed a second time after a reopen: the cloud took "day:1" with the first figures, so the
  // second close's goes under a key of its own, and the sent row stays as it went.
  ASSERT_TRUE(db->run("UPDATE sync_queue SET synced_at = '2026-03-05T22:01:00+00:00', attempts = 3"));
  ASSERT_TRUE(db->run("UPDATE day_sessions SET close_rev = 2 WHERE id = ?1", id));
  // The snapshot's own fields are checked for type. "online" is in kuruş, so 1250 becomes 12.5
  // lira; an order count of 3.0 is not an integer and a revenue of "x" is not a number, so both go
  // as 0.
  ASSERT_TRUE(day_close_outbox_payload(
      *db, id, R"({"total_revenue":250,"online":1250,"order_count":3.0,"net_revenue":"x","day":"2026-03-05"})"));
  Json p = parse_json(payload()).value();
  EXPECT_EQ(p["total_revenue"], 250.0);
  EXPECT_EQ(p["online_revenue"], 12.5);
  EXPECT_EQ(p["order_count"], 0);
  EXPECT_EQ(p["net_revenue"], 0.0);
  EXPECT_EQ(p["idempotency_key"], "day:1:2");
  // The report itself is passed on whole, including the two fields that could not be used.
  EXPECT_EQ(to_text(p["report_json"]), R"({"day":"2026-03-05","net_revenue":"x","online":1250,"order_count":3.0,)"
                                       R"("total_revenue":250})");
  // Gives key, attempts and whether the row is still unsent, oldest first.
  auto rows = [&] {
    std::vector<std::string> out;
    auto st = db->query(
        "SELECT idempotency_key || '|' || attempts || '|' || (synced_at IS NULL) FROM sync_queue WHERE operation = "
        "'day.close' ORDER BY id");
    while (st->step().value()) out.push_back(st->get_text(0));
    return out;
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"day:1|3|0", "day:1:2|0|1"}));

  // A third close before the second went: the second's Z is no longer the day's and never goes.
  ASSERT_TRUE(db->run("UPDATE day_sessions SET close_rev = 3 WHERE id = ?1", id));
  ASSERT_TRUE(day_close_outbox_payload(*db, id, std::nullopt));
  EXPECT_EQ(rows(), (std::vector<std::string>{"day:1|3|0", "day:1:3|0|1"}));
}

// Carrying lets the open tables through but not an open shift. The first refusal has tables only
// and no carry; the second carries and is stopped by the shift.
TEST_F(DayCloseTest, RefusedWithAnOpenShiftEvenCarryingAndWithOpenTablesUnlessCarrying) {
  std::int64_t id = testing::open_day_row(*db, kOpened);
  testing::insert_open_check(*db, "3");
  testing::insert_open_check(*db, "4");
  auto r = day_close(*db, std::nullopt, false, std::nullopt, std::nullopt, 0.0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "Açık masa adisyonu var — günü kapatmadan önce adisyonları kapatın");
  ASSERT_TRUE(
      db->run("INSERT INTO shifts(day_session_id, opened_at, opening_float_cents) VALUES(?1, ?2, 0)", id, kOpened));
  r = day_close(*db, std::nullopt, true, std::nullopt, std::nullopt, 0.0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "Açık vardiya var — günü kapatmadan önce vardiyayı kapatın");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM day_sessions WHERE closed_at IS NULL"), 1);
  ASSERT_TRUE(db->run("UPDATE shifts SET closed_at = ?1", kOpened));
  r = day_close(*db, std::nullopt, true, std::nullopt, std::nullopt, 0.0);
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_TRUE(r->closed_at);
  // The carried checks are left open for the next day.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sessions WHERE status = 'open'"), 2);
  // The two last calls meet no open day. The negative count is still the error reported, so the
  // amount is checked before the day is looked up.
  EXPECT_EQ(day_close(*db, std::nullopt, true, std::nullopt, std::nullopt, 0.0).error().chain(),
            "acik gun yok — kapatilacak gun bulunamadi");
  EXPECT_EQ(day_close(*db, std::nullopt, true, std::nullopt, std::nullopt, -1.0).error().chain(),
            "sayilan nakit negatif olamaz");
}

TEST_F(DayCloseTest, ClosingStoresTheDrawerTheSnapshotAndOneZEventAndOutboxRow) {
  std::int64_t id = busy_day(*db);
  ASSERT_TRUE(db->run("UPDATE day_sessions SET note = 'sabah' WHERE id = ?1", id));
  ASSERT_TRUE(outbox_enqueue(*db, "day", id, "day.open", "{}", fmt::format("day-open:{}", id)));
  // A blank note does not overwrite the one already on the day. This test sets no variance
  // threshold, and 5.00 short passes on a reason alone.
  auto closed = day_close(*db, "  ", false, "eksik", std::nullopt, 1220.0);
  ASSERT_TRUE(closed) << closed.error().chain();
  EXPECT_EQ(closed->expected_cash, 1225.0);
  EXPECT_EQ(closed->over_short, -5.0);
  EXPECT_EQ(closed->note, "sabah");
  EXPECT_EQ(closed->variance_reason, "eksik");
  EXPECT_EQ(text(*db, fmt::format("SELECT over_short_cents FROM day_sessions WHERE id = {}", id)), "-500");
  auto z = z_report_get(*db, *closed);
  ASSERT_TRUE(z) << z.error().chain();
  EXPECT_DOUBLE_EQ(z->cash_revenue, 1000.0);
  EXPECT_EQ(z->day, "2026-03-05");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM fiscal_events WHERE kind = 'z_report'"), 1);
  Json fiscal = parse_json(text(*db, "SELECT payload_json FROM fiscal_events WHERE kind = 'z_report'")).value();
  EXPECT_EQ(fiscal["expected_cash"], 1225.0);
  EXPECT_EQ(fiscal["over_short"], -5.0);
  EXPECT_EQ(fiscal["cash_refunds"], 15.0);

  EXPECT_EQ(text(*db, "SELECT idempotency_key FROM sync_queue WHERE operation = 'day.close'"), "day:1");

  // Reopened and closed again: the first close's row went as it was; one unsent "day.close" row with the
  // second close's values under the second close's key, no "day.open".
  ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = NULL WHERE id = ?1", id));
  ASSERT_TRUE(db->run("UPDATE sync_queue SET synced_at = '2026-03-05T23:00:00+00:00'"));
  // The second count matches the drawer, so no reason is asked for and the difference is 0.
  closed = day_close(*db, "ikinci", false, std::nullopt, std::nullopt, 1225.0);
  ASSERT_TRUE(closed) << closed.error().chain();
  EXPECT_EQ(closed->variance_reason, "eksik");  // kept from the first close
  EXPECT_EQ(closed->note, "ikinci");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sync_queue WHERE operation = 'day.close' AND synced_at IS NULL"), 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sync_queue WHERE operation = 'day.close'"), 2);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sync_queue WHERE operation = 'day.open' AND synced_at IS NULL"), 0);
  Json payload =
      parse_json(text(*db, "SELECT payload_json FROM sync_queue WHERE operation = 'day.close' AND synced_at IS NULL"))
          .value();
  // The close counts its own revisions: the test reopened the day without touching close_rev, and
  // the key still moves on from "day:1".
  EXPECT_EQ(payload["idempotency_key"], "day:1:2");
  EXPECT_EQ(payload["over_short"], 0.0);
  EXPECT_EQ(payload["cash_revenue"], 1000.0);
}

// A report that fails must not keep the shop from closing its day. The close goes through without
// a snapshot, and the Z report is made from the rows when it is asked for.
TEST_F(DayCloseTest, AReportThatCannotBeBuiltLeavesNoSnapshotAndIsRebuiltLive) {
  std::int64_t id = busy_day(*db);
  // Hiding the table breaks the report while the drawer sum, which does not need it, still works.
  // It gets its name back before the live rebuild.
  ASSERT_TRUE(db->exec("ALTER TABLE order_items RENAME TO order_items_hidden"));
  auto closed = day_close(*db, std::nullopt, false, "eksik", std::nullopt, 1220.0);
  ASSERT_TRUE(closed) << closed.error().chain();
  ASSERT_TRUE(db->exec("ALTER TABLE order_items_hidden RENAME TO order_items"));
  EXPECT_EQ(count(*db, fmt::format("SELECT COUNT(*) FROM day_sessions WHERE id = {} AND z_snapshot_json IS NULL", id)),
            1);
  Json payload = parse_json(text(*db, "SELECT payload_json FROM sync_queue WHERE operation = 'day.close'")).value();
  EXPECT_TRUE(payload["report_json"].is_null());
  EXPECT_EQ(payload["total_revenue"], 0.0);
  auto live = z_report_get(*db, *closed);
  ASSERT_TRUE(live) << live.error().chain();
  // With no snapshot the report is bounded by the day's opening and closing times.
  EXPECT_EQ(*live, end_of_day_range(*db, closed->opened_at, *closed->closed_at).value());
  EXPECT_DOUBLE_EQ(live->cash_revenue, 1000.0);
}

TEST_F(DayCloseTest, AnOpenDaysZReportIsTheLiveReportSinceOpening) {
  busy_day(*db);
  DaySession day = day_current(*db).value().value();
  auto z = z_report_get(*db, day);
  ASSERT_TRUE(z) << z.error().chain();
  // No end is given for an open day. Its total is the 1 000 order and the 80 card payment; the
  // account payment and the tip are not revenue.
  EXPECT_EQ(*z, end_of_day_range(*db, kOpened, std::nullopt).value());
  EXPECT_DOUBLE_EQ(z->total_revenue, 1080.0);
}

}  // namespace
}  // namespace morvika::pos
