/*
 * Runs the commands of a business day by name with JSON arguments, and compares their answers or
 * exact error texts with the rows left in the database. States such as old closed days are seeded
 * in SQL around the commands, while the fixture's helpers log staff in, swap the open day and set
 * meta values. Order matters in the looped cases: a refused close leaves its day open until the
 * next case replaces it. Triggers that abort one write show which steps stand or fall together
 * when a day is opened or closed.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/command_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/store/meta.hpp"
#include "support/drawer_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/report_rows.hpp"
#include "support/scoped_tz.hpp"
#include "support/staff_fixture.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

// This is 09:00 in Istanbul. Seeded closed days use it both as opening and as closing time, so
// their timestamps cannot decide an order.
constexpr std::string_view kMorning = "2025-03-07T06:00:00+00:00";

class DayCommands : public testing::CommandFixture {
 protected:
  std::int64_t create(std::string name, std::string pin, std::string role) {
    return value("pos_staff_create", Json{{"name", name}, {"pin", pin}, {"role", role}})["id"].get<std::int64_t>();
  }
  void login(std::int64_t id, std::string pin) { value("pos_staff_login", Json{{"staffId", id}, {"pin", pin}}); }
  // A manager Mert (9999) and a cashier Ali (1111); Ali is logged in.
  void crew() {
    // Mert logs in before Ali is created, so the second creation runs with a manager at the till.
    // In a fresh database Mert gets id 1, which the approver in the variance cases below relies
    // on.
    mert = create("Mert", "9999", "yonetici");
    login(mert, "9999");
    ali = create("Ali", "1111", "kasiyer");
    login(ali, "1111");
  }
  // Closes whatever day is open and opens a new one at 06:00 with the float.
  std::int64_t fresh_day(double opening_float) {
    // One handle serves both statements and is given back on return, before the caller runs its
    // command.
    auto db = lock();
    // Looped cases need this: a refused close leaves its day open, and the next case must find
    // only its own day open.
    EXPECT_TRUE(db->run("UPDATE day_sessions SET closed_at = '2025-03-07T05:00:00+00:00' WHERE closed_at IS NULL"));
    return testing::open_day_row(*db, kMorning, lira_to_kurus(opening_float));
  }
  // A failing ASSERT_TRUE leaves only this helper: the test is marked as failed but carries on
  // with the old meta value.
  void meta(std::string_view key, std::string_view v) { ASSERT_TRUE(pos::meta_set(*lock(), key, v)); }
  // The first value() unwraps the query's result, the second the optional inside it. A query
  // passed here must therefore yield a row that is not NULL, which is why nullable columns are
  // wrapped in COALESCE; the same goes for text().
  std::int64_t count(std::string_view sql) { return lock()->query_value<std::int64_t>(sql).value().value(); }
  std::string text(std::string_view sql) { return lock()->query_value<std::string>(sql).value().value(); }

  testing::CheapPinHashing cheap;
  testing::ScopedClock clock{testing::test_instant()};
  std::int64_t mert = 0;
  std::int64_t ali = 0;
};

// The three cases run in one database and get the ids 1, 2 and 3. They show rounding to whole
// kuruş (12.345 becomes 12.35, 12.344 becomes 12.34), a blank note stored as null, and a note kept
// without its outer spaces.
TEST_F(DayCommands, OpeningRoundsTheFloatTrimsTheNoteAndQueuesTheOpening) {
  struct Case {
    Json args;
    double opening_float;
    Json note;
  } cases[] = {
      {Json{{"openingFloat", 0}}, 0.0, nullptr},
      {Json{{"openingFloat", 12.345}, {"note", "   "}}, 12.35, nullptr},
      {Json{{"openingFloat", 12.344}, {"note", " sabah "}}, 12.34, "sabah"},
  };
  for (const auto& c : cases) {
    Json day = value("pos_day_open", c.args);
    EXPECT_EQ(day["opening_float"], c.opening_float);
    EXPECT_EQ(day["note"], c.note);
    EXPECT_EQ(day["closed_at"], nullptr);
    EXPECT_EQ(value("pos_day_current"), day);
    std::int64_t id = day["id"].get<std::int64_t>();
    // The payload is compared as text, so the order of its keys counts too. The id can fill the
    // z_no slot as well, because no earlier days exist and both numbers rise by one with each
    // opening.
    EXPECT_EQ(text(fmt::format("SELECT idempotency_key || ' ' || payload_json FROM sync_queue WHERE entity_local_id = "
                               "{} AND operation = 'day.open'",
                               id)),
              fmt::format(R"(day-open:{0} {{"idempotency_key":"day-open:{0}","local_day_id":{0},"opened_at":"{1}",)"
                          R"("z_no":{0}}})",
                          id, day["opened_at"].get<std::string>()));
    EXPECT_EQ(error("pos_day_open", Json{{"openingFloat", 5}}), "zaten acik bir gun var — once mevcut gunu kapatin");
    // The float is judged before anything else.
    EXPECT_EQ(error("pos_day_open", Json{{"openingFloat", -1}}), "acilis kasasi negatif olamaz");
    // Without this the next case would be refused, since its predecessor's day would still be
    // open. It also leaves no day open for the last check of the test.
    ASSERT_TRUE(lock()->run("UPDATE day_sessions SET closed_at = ?1", kMorning));
  }
  // Ids 2 and 3 are the second and third case: what is stored is the rounded amount in whole
  // cents, not only the answer.
  EXPECT_EQ(count("SELECT opening_float_cents FROM day_sessions WHERE id = 2"), 1235);
  EXPECT_EQ(count("SELECT opening_float_cents FROM day_sessions WHERE id = 3"), 1234);
  EXPECT_EQ(call("pos_day_current"), "null");
}

// The page's "today", "yesterday" and the open day's business date come from here, in the tenant's zone, never
// from the browser: late in the UTC evening the tenant in Istanbul is on the next day already.
// An opening whose answer was cut off on the way is sent again: the cloud knows the repeat by the key in
// its body, as it knows every other record's.
TEST_F(DayCommands, AnOpeningSentAgainAfterACutAnswerCarriesItsKeyBothTimes) {
  testing::FakeCloud cloud;
  // The first request to this path loses its connection and the second gets a 200, so the two
  // syncs below meet different fates with the same queue row.
  cloud.on_sequence("POST", "/api/v1/pos/days/open",
                    {testing::dropped_connection(), testing::CannedResponse{200, R"({"ok":true})"}});
  config::Config c = default_agent_config();
  c.api_base = cloud.base_url();
  c.device_token = "jeton";
  ctx.agent->replace_config(c);
  const std::int64_t id = value("pos_day_open", Json{{"openingFloat", 100}})["id"].get<std::int64_t>();
  // This sync hits the dropped connection. The row must keep its empty synced_at, or the opening
  // would not be sent again.
  value("pos_sync_now");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'day.open' AND synced_at IS NULL"), 1);
  value("pos_sync_now");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'day.open' AND synced_at IS NULL"), 0);
  std::vector<std::string> keys;
  for (const auto& r : cloud.requests()) {
    // The default text makes a body without a key show up as a mismatch in the comparison instead
    // of throwing out of the loop.
    if (r.path == "/api/v1/pos/days/open") keys.push_back(Json::parse(r.body).value("idempotency_key", "(none)"));
  }
  const std::string key = fmt::format("day-open:{}", id);
  // The list holds exactly two entries, so this checks the number of sends as well as the repeated
  // key.
  EXPECT_EQ(keys, (std::vector<std::string>{key, key}));
}

TEST_F(DayCommands, TheBusinessClockAnswersTheTenantsDates) {
  testing::ScopedTenantZone tenant;
  // 21:30 UTC is 00:30 on the 15th in Istanbul but 16:30 on the 14th in New York, so the same
  // instant gives two different todays.
  clock.set(parse_rfc3339("2026-12-14T21:30:00Z").value());
  EXPECT_EQ(call("pos_tenant_clock"),
            R"({"timezone":"Europe/Istanbul","today":"2026-12-15","yesterday":"2026-12-14","business_day":"2026-12-15"})");
  // With no day open the business day equals today. Once a day opened on the 14th is open, the
  // business day stays on the 14th although today is already the 15th.
  testing::open_day_row(*lock(), "2026-12-14T06:00:00+00:00");
  EXPECT_EQ(value("pos_tenant_clock")["business_day"], "2026-12-14");
  testing::ScopedTenantZone west("America/New_York");
  EXPECT_EQ(call("pos_tenant_clock"),
            R"({"timezone":"America/New_York","today":"2026-12-14","yesterday":"2026-12-13","business_day":"2026-12-14"})");
}

// The seeded days carry the numbers 1 to 7, so the next one must be 8. The trigger makes each
// insert into the outbox fail, which must neither undo the opening nor turn the answer into an
// error.
TEST_F(DayCommands, TheZNumberFollowsTheHighestAndAFailedOutboxRowOnlyWarns) {
  for (int z = 1; z <= 7; ++z) {
    ASSERT_TRUE(lock()->run("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(?1, ?2, ?2)", z, kMorning));
  }
  ASSERT_TRUE(
      lock()->exec("CREATE TRIGGER outbox_full BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, "
                   "'disk dolu'); END"));
  testing::ScopedLogCapture log;
  Json day = value("pos_day_open", Json{{"openingFloat", 100}});
  EXPECT_EQ(day["z_no"], 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM day_sessions WHERE closed_at IS NULL"), 1);
  // The trigger's own message ends the warning, so the cause of the failed queue write reaches the
  // log, and it is logged once.
  EXPECT_EQ(log.count_containing("gün açılışı outbox'a yazılamadı (açılış etkilenmedi): disk dolu"), 1u);
}

// Tests that create no staff open days without a login. Here a staff record exists and nobody is
// logged in, so the opening is refused. It leaves no row and uses up no number: the first opening
// that succeeds is still 1.
TEST_F(DayCommands, OpeningNeedsTheCashierAtTheTill) {
  mert = create("Mert", "9999", "yonetici");
  EXPECT_EQ(error("pos_day_open", Json{{"openingFloat", 100}}),
            "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM day_sessions"), 0);
  login(mert, "9999");
  EXPECT_EQ(value("pos_day_open", Json{{"openingFloat", 100}})["z_no"], 1);
}

// A missing or null limit means 30 and zero means an empty list. A negative one lifts the bound,
// as a negative LIMIT does in SQLite, and gives all 35 closed days. The seeded days share one
// timestamp, so newest first has to come from something other than the time.
TEST_F(DayCommands, TheListHoldsClosedDaysNewestFirst) {
  for (int z = 1; z <= 35; ++z) {
    ASSERT_TRUE(lock()->run("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(?1, ?2, ?2)", z, kMorning));
  }
  fresh_day(0);  // and one open day, never listed
  struct Case {
    Json args;
    std::size_t size;
  } cases[] = {{Json::object(), 30},
               {Json{{"limit", nullptr}}, 30},
               {Json{{"limit", 0}}, 0},
               {Json{{"limit", -1}}, 35},
               {Json{{"limit", 2}}, 2}};
  for (const auto& c : cases) {
    Json days = value("pos_day_list", c.args);
    ASSERT_EQ(days.size(), c.size) << c.args;
    if (c.size > 0) {
      EXPECT_EQ(days[0]["z_no"], 35);
    }
  }
  // A fraction is refused with the name of the command and the argument, not cut down to 2.
  EXPECT_EQ(error("pos_day_list", Json{{"limit", 2.5}}),
            "`pos_day_list` komutunun `limit` değeri geçersiz: tam sayı bekleniyordu, ondalık sayı 2.5 geldi");
}

// Each case has a float of 100 and no sales, so the difference is the counted cash minus 100. A
// count of 100.004 rounds to no difference and needs no reason, while 99.99 does. Threshold 0
// switches approval off, so even 900 passes with a reason. With threshold 50, exactly 50.00 passes
// and 50.01 needs a manager's PIN; a shortage of 50.01 counts by its size, not its sign.
TEST_F(DayCommands, ADifferenceNeedsAReasonAndBeyondTheThresholdAManagersPin) {
  crew();
  struct Case {
    const char* threshold;
    double counted;
    std::optional<std::string> reason, pin;
    std::string outcome;  // the error, or the stored difference, reason and approver
  } cases[] = {
      {"0", 100.004, std::nullopt, std::nullopt, "0.0 null null"},
      {"0", 99.99, std::nullopt, std::nullopt, "Kasa farkı -0.01 TL — gerekçe zorunlu"},
      {"0", 99.99, "  ", std::nullopt, "Kasa farkı -0.01 TL — gerekçe zorunlu"},
      {"0", 1000, " fazla ", std::nullopt, R"(900.0 "fazla" null)"},
      {"50", 150, "fazla", std::nullopt, R"(50.0 "fazla" null)"},
      {"50", 150.01, "fazla", std::nullopt, "Kasa farkı 50.01 TL eşiği aşıyor — yönetici onayı gerekli"},
      {"50", 150.01, "fazla", "1111", "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı"},
      {"50", 49.99, "eksik", "9999", R"(-50.01 "eksik" 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.threshold, c.counted));
    // The new day comes before the threshold and the close, so what a refused case left behind
    // cannot enter this one's figures.
    fresh_day(100);
    meta("cash_variance_threshold", c.threshold);
    Json args{{"countedCash", c.counted}};
    if (c.reason) args["varianceReason"] = *c.reason;
    if (c.pin) args["approverPin"] = *c.pin;
    auto a = answer("pos_day_close", args);
    if (!a) {
      EXPECT_EQ(a.error(), c.outcome);
      // A refusal must leave the day open, so that the cashier can try again with a reason or a
      // PIN.
      EXPECT_EQ(count("SELECT COUNT(*) FROM day_sessions WHERE closed_at IS NULL"), 1);
      continue;
    }
    Json day = Json::parse(to_text(*a));
    EXPECT_EQ(fmt::format("{} {} {}", day["over_short"].dump(), day["variance_reason"].dump(),
                          day["variance_approved_by"].dump()),
              c.outcome);
    EXPECT_EQ(day["expected_cash"], 100.0);
  }
}

// A list of banknotes that is not empty replaces countedCash: 3 x 200 + 4 x 0.5 gives 602, not the
// 5 that was sent. An empty list leaves countedCash in force and stores NULL. Floats match the
// resulting count, so no case needs a reason. A terminal total left out stays null, distinct from
// a typed 0.
TEST_F(DayCommands, TheBanknotesAndTerminalTotalsAreStoredWithTheClose) {
  struct Case {
    double opening_float;
    Json args;
    std::string outcome;  // the error, or counted cash, card, meal card and banknote text
  } cases[] = {
      {602, Json{{"countedCash", 5}, {"denominations", Json::parse("[[200,3],[0.5,4]]")}},
       "602.0 null null [[200.0,3],[0.5,4]]"},
      {5, Json{{"countedCash", 5}, {"denominations", Json::array()}}, "5.0 null null NULL"},
      {0, Json{{"countedCash", 5}, {"denominations", Json::parse("[[50,0]]")}}, "0.0 null null [[50.0,0]]"},
      {0, Json{{"countedCash", 0}, {"denominations", Json::parse("[[0,5]]")}}, "gecersiz kupur satiri"},
      {0, Json{{"countedCash", 0}, {"denominations", Json::parse("[[50,-1]]")}}, "gecersiz kupur satiri"},
      {0, Json{{"countedCash", 0}, {"denominations", Json::parse("[[50]]")}},
       "`pos_day_close` komutunun `denominations` değeri geçersiz: 1. öğe: 2 öğeli liste bekleniyordu, 1 öğeli "
       "liste geldi"},
      {0, Json{{"countedCash", 0}, {"countedCard", 80.5}}, "0.0 80.5 null NULL"},
      {0, Json{{"countedCash", 0}, {"countedCard", 0}, {"countedMealCard", 12}}, "0.0 0.0 12.0 NULL"},
      // A terminal that only paid back shows a total below zero, and is counted so.
      {0, Json{{"countedCash", 0}, {"countedCard", -0.01}}, "0.0 -0.01 null NULL"},
      {0, Json{{"countedCash", 0}, {"countedMealCard", -62.4}}, "0.0 null -62.4 NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    std::int64_t id = fresh_day(c.opening_float);
    auto a = answer("pos_day_close", c.args);
    if (!a) {
      // Refused cases stop here, with their day still open; fresh_day closes it at the start of
      // the next case.
      EXPECT_EQ(a.error(), c.outcome);
      continue;
    }
    Json day = Json::parse(to_text(*a));
    EXPECT_EQ(
        fmt::format(
            "{} {} {} {}", day["counted_cash"].dump(), day["counted_card"].dump(), day["counted_meal_card"].dump(),
            text(fmt::format("SELECT COALESCE(denominations_json, 'NULL') FROM day_sessions WHERE id = {}", id))),
        c.outcome);
  }
}

TEST_F(DayCommands, AFailedCountWriteLeavesTheDayOpenAndStartsNoBackgroundWork) {
  // A promise can be fulfilled only once. Had the refused close started an export too, the export
  // of the second close would throw here.
  std::promise<void> exported;
  int backups = 0;
  ctx.fiscal_export = [&](db::SharedDb&) -> Status {
    exported.set_value();
    return {};
  };
  ctx.background_backup = [&](AppContext&) { ++backups; };
  fresh_day(0);
  // The trigger fires only for the card column, so a close that wrote its parts separately could
  // already have stored the closing time and the banknotes.
  ASSERT_TRUE(
      lock()->exec("CREATE TRIGGER card_write_fails BEFORE UPDATE OF counted_card_cents ON day_sessions "
                   "BEGIN SELECT RAISE(ABORT, 'disk dolu'); END"));
  Json args{{"countedCash", 0}, {"countedCard", 10}, {"denominations", Json::parse("[[10,0]]")}};
  EXPECT_EQ(error("pos_day_close", args), "disk dolu");
  // The table has a single row. Both columns still being empty shows that the failed card write
  // took the whole close back with it.
  EXPECT_EQ(text("SELECT COALESCE(closed_at, 'acik') || ' ' || COALESCE(denominations_json, '-') FROM day_sessions"),
            "acik -");
  EXPECT_EQ(backups, 0);

  ASSERT_TRUE(lock()->exec("DROP TRIGGER card_write_fails"));
  EXPECT_EQ(value("pos_day_close", args)["counted_card"], 10.0);
  // The counter is read without waiting, so the backup hook has to be called before the command
  // answers.
  EXPECT_EQ(backups, 1);
  // The export may run on another thread, hence the wait with an upper bound instead of a plain
  // check.
  EXPECT_EQ(exported.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// With an open check on a table the ordinary close is refused. The carry-over passes with a
// manager's PIN, yet a difference still needs a note, and a blank one does not count.
TEST_F(DayCommands, CarryingOverClosesWithOpenChecksUnderAManagersApproval) {
  crew();
  std::int64_t day = fresh_day(100);
  testing::insert_open_check(*lock(), "4");
  EXPECT_EQ(error("pos_day_close", Json{{"countedCash", 100}}),
            "Açık masa adisyonu var — günü kapatmadan önce adisyonları kapatın");
  EXPECT_EQ(error("pos_day_close_carry", Json{{"countedCash", 100}}),
            "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");
  EXPECT_EQ(error("pos_day_close_carry", Json{{"countedCash", 95}, {"note", "  "}, {"approverPin", "9999"}}),
            "Kasa farkı -5.00 TL — devrederken gerekçe (açıklama) zorunlu");
  // The note serves as the variance reason and is stored there without its trailing space, while
  // the audit row below keeps it as typed.
  Json closed = value("pos_day_close_carry", Json{{"countedCash", 95}, {"note", "eksik "}, {"approverPin", "9999"}});
  EXPECT_EQ(closed["variance_reason"], "eksik");
  EXPECT_EQ(closed["variance_approved_by"], nullptr);  // below the (zero) threshold no PIN is asked for it
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE status = 'open'"), 1);
  // In SQL, joining with NULL gives NULL, so the empty ref is tested with IS NULL instead of being
  // joined in directly.
  EXPECT_EQ(
      text(fmt::format("SELECT entity_id || '|' || (ref IS NULL) || '|' || old_value || '|' || new_value || '|' || "
                       "reason || '|' || approved_by FROM pos_audit_log WHERE action = 'day_close_carry'")),
      fmt::format("{}|1|Z-1|1 açık adisyon sonraki güne devredildi (fark -5.00 TL, gerekçe: eksik)|eksik |{}", day,
                  mert));

  // A manager who logged in a moment ago approves by being there, but not a difference over the threshold.
  login(mert, "9999");
  fresh_day(100);
  meta("cash_variance_threshold", "10");
  EXPECT_EQ(error("pos_day_close_carry", Json{{"countedCash", 120}, {"note", "fazla"}}),
            "Kasa farkı 20.00 TL eşiği aşıyor — yönetici onayı gerekli");
  // Nothing is missing this time, so the audit text has no difference part. Approval by presence
  // records no approver: approved_by is filled when a PIN was given.
  closed = value("pos_day_close_carry", Json{{"countedCash", 100}});
  EXPECT_EQ(text("SELECT new_value || '|' || COALESCE(reason, 'NULL') || '|' || COALESCE(approved_by, 'NULL') FROM "
                 "pos_audit_log WHERE action = 'day_close_carry' ORDER BY local_id DESC LIMIT 1"),
            "1 açık adisyon sonraki güne devredildi|NULL|NULL");

  // The terminals' totals typed on the day page are kept by a carry-over as by a close.
  fresh_day(100);
  // The threshold of 10 still applies here but looks at cash alone: 445 on the card terminal needs
  // neither a note nor a PIN.
  closed = value("pos_day_close_carry", Json{{"countedCash", 100}, {"countedCard", 445}, {"countedMealCard", -0.01}});
  EXPECT_EQ(closed["counted_card"], 445.0);
  EXPECT_EQ(closed["counted_meal_card"], -0.01);
  EXPECT_EQ(count(fmt::format("SELECT counted_card_cents FROM day_sessions WHERE id = {}", closed["id"].dump())),
            44500);
}

// A zero in can_close_day refuses both commands. NULL falls back to what the cashier role allows,
// shown by the later refusal being about the missing day and no longer about permission.
TEST_F(DayCommands, BothClosesNeedTheCloseDayPermission) {
  crew();
  fresh_day(0);
  ASSERT_TRUE(lock()->run("UPDATE staff SET can_close_day = 0 WHERE id = ?1", ali));
  for (const char* command : {"pos_day_close", "pos_day_close_carry"}) {
    EXPECT_EQ(error(command, Json{{"countedCash", 0}}),
              "Bu işlem için kasiyer izniniz kapalı (gün kapatma) — yönetici gerekli");
  }
  ASSERT_TRUE(lock()->run("UPDATE staff SET can_close_day = NULL WHERE id = ?1", ali));
  ASSERT_TRUE(lock()->run("UPDATE day_sessions SET closed_at = ?1", kMorning));
  EXPECT_EQ(error("pos_day_close", Json{{"countedCash", 0}}), "acik gun yok");
}

// The order is changed from 50 to 80 after the close. The report still says 50, taken from the
// stored snapshot, but the cash movement added later appears, because movements are summed from
// their rows at each request.
TEST_F(DayCommands, TheDayReportKeepsTheSnapshotAndSumsTheMovementsAnew) {
  std::int64_t day = fresh_day(0);
  {
    auto db = lock();
    std::int64_t order = testing::add_order(*db, {.total = 50});
    testing::add_item(*db, order, {.name = "Adana", .line_total = 50});
  }
  EXPECT_EQ(value("pos_day_report")["total_revenue"], 50.0);
  value("pos_day_close", Json{{"countedCash", 50}});
  auto edit = [&] {
    auto db = lock();
    ASSERT_TRUE(db->run("UPDATE orders SET total = 80"));
    ASSERT_TRUE(db->run("UPDATE order_items SET line_total = 80"));
    ASSERT_TRUE(
        db->run("INSERT INTO cash_movements(kind, amount, reason, day_session_id, created_at) VALUES('paid_in', 7.5, "
                "'diger', ?1, '2025-03-07T10:30:00+00:00')",
                day));
  };
  edit();
  Json id{{"daySessionId", day}};
  Json report = value("pos_day_report", id);
  EXPECT_EQ(report["total_revenue"], 50.0);
  EXPECT_EQ(report["cash_movements_net"], 7.5);
  // The number of fields is pinned, so adding or dropping one in the report has to be matched
  // here.
  ASSERT_EQ(report.size(), 58u);
  // A snapshot that is absent or cannot be parsed does not fail the report. It is computed from
  // the current rows instead, which by now say 80.
  for (const char* stored : {"NULL", "'{bozuk'"}) {
    ASSERT_TRUE(lock()->exec(fmt::format("UPDATE day_sessions SET z_snapshot_json = {}", stored)));
    EXPECT_EQ(value("pos_day_report", id)["total_revenue"], 80.0) << stored;
  }
  EXPECT_EQ(error("pos_day_report"), "Acik gun yok");
  EXPECT_EQ(error("pos_day_report", Json{{"daySessionId", 99}}), "gun oturumu bulunamadi: 99");
  meta("cap_reports", "0");
  EXPECT_EQ(error("pos_day_report", id), "Bu işlem için yetkiniz yok (rapor kapalı)");
}

// A flush in file mode without a path fails and leaves all three events pending. With the mode
// off, a flush marks pending events as skipped: three join the one already skipped, making 4. The
// second flush finds nothing pending and changes nothing.
TEST_F(DayCommands, TheFiscalFlushExportsThenCountsInOneGo) {
  auto events = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(
          lock()->run("INSERT INTO fiscal_events(kind, payload_json, created_at, business_id) "
                      "VALUES('sale', '{}', ?1, 1)",
                      kMorning));
    }
  };
  events(3);
  EXPECT_EQ(call("pos_fiscal_counts"), R"({"pending":3,"exported":0,"skipped":0,"mode":"off"})");
  meta("fiscal_mode", "file");
  EXPECT_EQ(error("pos_fiscal_flush"), "mali mod 'file' ama dosya yolu tanımlı değil");
  EXPECT_EQ(call("pos_fiscal_counts"), R"({"pending":3,"exported":0,"skipped":0,"mode":"file"})");
  meta("fiscal_mode", "off");
  events(1);
  // The events were inserted into an empty table, so the fourth has id 4.
  ASSERT_TRUE(lock()->run("UPDATE fiscal_events SET export_status = 'skipped' WHERE id = 4"));
  EXPECT_EQ(call("pos_fiscal_flush"), R"({"pending":0,"exported":0,"skipped":4,"mode":"off"})");
  EXPECT_EQ(call("pos_fiscal_flush"), R"({"pending":0,"exported":0,"skipped":4,"mode":"off"})");
}

}  // namespace
}  // namespace morvika::app
