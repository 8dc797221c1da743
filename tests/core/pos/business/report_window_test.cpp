/*
 * Checks how a report's time window and business are chosen. A business day takes its window from
 * the recorded day sessions and falls back to the calendar day in the tenant's time zone; without
 * a usable day the free period applies. Further tests cover the check of a free period before it
 * is used, the business a cashier's reports are limited to, and the name shown for a business. The
 * time zone is shared state outside the store, so the fixture resets it around each test.
 */
#include "pos/business/report_window.hpp"

#include <gtest/gtest.h>

#include "pos/store/meta.hpp"
#include "pos/store/tenant_tz.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

class ReportFrame : public ::testing::Test {
 protected:
  // The zone outlives a test's store, so it is cleared on both sides: before, against what other
  // tests left set, and after, so that a zone set here does not shift their day bounds.
  void SetUp() override { tenant_tz_clear_for_testing(); }
  void TearDown() override { tenant_tz_clear_for_testing(); }

  // Replaces the whole session table, so cases in a loop do not add up. Numbers follow the order
  // of the list, not the opening times, and a null closing time is stored as NULL, a day still
  // open. A failed ASSERT here leaves only this helper, not the calling test.
  void sessions(std::vector<std::pair<const char*, const char*>> rows) {
    auto db = store.lock();
    ASSERT_TRUE(db->run("DELETE FROM day_sessions"));
    std::int64_t z = 0;
    for (const auto& [opened, closed] : rows) {
      ASSERT_TRUE(db->run("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(?1, ?2, ?3)", ++z, opened,
                          closed ? std::optional<std::string>(closed) : std::nullopt));
    }
  }

  testing::TestStore store;
};

// A day's length is not taken to be 24 hours; each end is converted with the offset valid at that
// moment. Havana on 2024-03-10 runs from 05:00 UTC (01:00 at -4) to 03:59:59 UTC, 23 hours, while
// 2024-11-03 starts at -4 and ends at -5, 25 hours. An unpadded month, another date format or a
// day missing from the calendar gives no bounds.
TEST_F(ReportFrame, CalendarBoundsOfADay) {
  struct Case {
    const char* zone;
    const char* day;
    const char* start;  // nullptr: no bounds
    const char* end;
  } cases[] = {
      {"Europe/Istanbul", "2025-03-10", "2025-03-09T21:00:00+00:00", "2025-03-10T20:59:59+00:00"},
      {"Europe/Istanbul", "2025-3-10", nullptr, nullptr},
      {"Europe/Istanbul", "10.03.2025", nullptr, nullptr},
      {"Europe/Istanbul", "2025-02-30", nullptr, nullptr},
      // Havana skips 00:00 to 01:00 on 2024-03-10: the day begins when the clock shows 01:00.
      {"America/Havana", "2024-03-10", "2024-03-10T05:00:00+00:00", "2024-03-11T03:59:59+00:00"},
      // ... and shows 00:00 to 01:00 twice on 2024-11-03: the earlier midnight begins the day.
      {"America/Havana", "2024-11-03", "2024-11-03T04:00:00+00:00", "2024-11-04T04:59:59+00:00"},
      // Nuuk skips 23:00 to 00:00 on 2024-03-30: the day ends at 22:59:59 local.
      {"America/Nuuk", "2024-03-30", "2024-03-30T02:00:00+00:00", "2024-03-31T00:59:59+00:00"},
      // Berlin shows 02:00 to 03:00 twice on 2026-10-25; midnight and 23:59:59 are plain.
      {"Europe/Berlin", "2026-10-25", "2026-10-24T22:00:00+00:00", "2026-10-25T22:59:59+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.zone, c.day));
    tenant_tz_set(c.zone);
    // Makes sure the zone was really taken over; otherwise wrong bounds would look like an
    // arithmetic error.
    ASSERT_EQ(tenant_tz_get().name(), c.zone);
    auto bounds = business_day_calendar_bounds(c.day);
    if (c.start == nullptr) {
      EXPECT_FALSE(bounds);
      continue;
    }
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->first, c.start);
    EXPECT_EQ(bounds->second, c.end);
  }
}

// With sessions on the day, the window runs from the earliest opening to the latest closing,
// whatever the row order, and has no end while a session is open. Without one it is the calendar
// day minus what the previous day's session covers: a closing at 23:30 UTC, already 02:30 local on
// the 10th, moves the start to one nanosecond later. If that session covers the whole date, start
// lies after end, so the window matches nothing.
TEST_F(ReportFrame, WindowOfABusinessDayFollowsItsDaySessions) {
  using Rows = std::vector<std::pair<const char*, const char*>>;
  struct Case {
    const char* what;
    Rows rows;
    const char* start;
    std::optional<std::string> end;
  } cases[] = {
      {"past midnight",
       {{"2025-03-10T05:00:00+00:00", "2025-03-10T23:10:00+00:00"}},
       "2025-03-10T05:00:00+00:00",
       "2025-03-10T23:10:00+00:00"},
      {"no session: calendar day", {}, "2025-03-09T21:00:00+00:00", "2025-03-10T20:59:59+00:00"},
      // A date on which no day was opened holds only what no day's window holds.
      {"no session, the day before closed the evening before",
       {{"2025-03-08T05:00:00+00:00", "2025-03-08T20:00:00+00:00"}},
       "2025-03-09T21:00:00+00:00",
       "2025-03-10T20:59:59+00:00"},
      {"no session, the day before ran past midnight",
       {{"2025-03-09T05:00:00+00:00", "2025-03-09T23:30:00+00:00"}},
       "2025-03-09T23:30:00.000000001+00:00",
       "2025-03-10T20:59:59+00:00"},
      {"no session, the day before still open",
       {{"2025-03-09T05:00:00+00:00", nullptr}},
       "2025-03-10T20:59:59+00:00",
       "2025-03-09T21:00:00+00:00"},
      {"no session, the day before closed after the date",
       {{"2025-03-09T05:00:00+00:00", "2025-03-11T01:00:00+00:00"}},
       "2025-03-10T20:59:59+00:00",
       "2025-03-09T21:00:00+00:00"},
      {"still open", {{"2025-03-10T05:00:00+00:00", nullptr}}, "2025-03-10T05:00:00+00:00", std::nullopt},
      {"two sessions",
       {{"2025-03-10T12:00:00+00:00", "2025-03-10T19:00:00+00:00"},
        {"2025-03-10T05:00:00+00:00", "2025-03-10T11:00:00+00:00"}},
       "2025-03-10T05:00:00+00:00",
       "2025-03-10T19:00:00+00:00"},
      {"two sessions, the later open",
       {{"2025-03-10T05:00:00+00:00", "2025-03-10T11:00:00+00:00"}, {"2025-03-10T12:00:00+00:00", nullptr}},
       "2025-03-10T05:00:00+00:00",
       std::nullopt},
      // 00:30 local on the 11th lies inside the widened search but is the next day's.
      {"next local date",
       {{"2025-03-10T21:30:00+00:00", "2025-03-11T10:00:00+00:00"}},
       "2025-03-09T21:00:00+00:00",
       "2025-03-10T20:59:59+00:00"},
      {"unreadable opening skipped",
       {{"2025-03-10 sabah", "2025-03-10T12:00:00+00:00"}, {"2025-03-10T06:00:00+00:00", "2025-03-10T10:00:00+00:00"}},
       "2025-03-10T06:00:00+00:00",
       "2025-03-10T10:00:00+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The helper locks the store itself, so the lock below is taken only after it returns.
    sessions(c.rows);
    auto db = store.lock();
    // With a day that is a date, from and to are ignored.
    ReportWindow w = business_day_window(*db, "2025-03-10", "2020-01-01T00:00:00Z", "2020-01-02T00:00:00Z");
    EXPECT_EQ(w.start, c.start);
    EXPECT_EQ(w.end, c.end);
  }
}

// A day that cannot be read counts as no day, and from and to then pass through as given. A
// missing from becomes the start of 1970, and a missing to leaves the window open.
TEST_F(ReportFrame, WithoutAUsableDayTheFreePeriodApplies) {
  struct Case {
    std::optional<std::string> day, from, to;
    const char* start;
    std::optional<std::string> end;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "1970-01-01T00:00:00Z", std::nullopt},
      {"10.03.2025", std::nullopt, std::nullopt, "1970-01-01T00:00:00Z", std::nullopt},
      {"10.03.2025", "2025-03-01T00:00:00Z", "2025-03-31T00:00:00Z", "2025-03-01T00:00:00Z", "2025-03-31T00:00:00Z"},
      {std::nullopt, "2025-03-01T00:00:00Z", std::nullopt, "2025-03-01T00:00:00Z", std::nullopt},
  };
  auto db = store.lock();
  for (const auto& c : cases) {
    ReportWindow w = business_day_window(*db, c.day, c.from, c.to);
    EXPECT_EQ(w.start, c.start);
    EXPECT_EQ(w.end, c.end);
  }
}

TEST_F(ReportFrame, ReportBusinessOfTheLoggedInCashier) {
  auto db = store.lock();
  std::int64_t limited = testing::insert_staff_row(*db, "Ayşe", "kasiyer", "x");
  std::int64_t free = testing::insert_staff_row(*db, "Can", "kasiyer", "x");
  ASSERT_TRUE(db->run("UPDATE staff SET report_business_id = 2 WHERE id = ?1", limited));
  EXPECT_EQ(staff_report_business_id(*db), std::nullopt);  // nobody logged in
  ASSERT_TRUE(meta_set(*db, "active_staff_id", std::to_string(limited)));
  EXPECT_EQ(staff_report_business_id(*db), 2);
  // SQLite keeps text that is not a number even in an integer column. Such a value reads as no
  // limit, the same as NULL.
  ASSERT_TRUE(db->run("UPDATE staff SET report_business_id = 'iki' WHERE id = ?1", limited));
  EXPECT_EQ(staff_report_business_id(*db), std::nullopt);
  ASSERT_TRUE(meta_set(*db, "active_staff_id", std::to_string(free)));
  EXPECT_EQ(staff_report_business_id(*db), std::nullopt);
  // An active id without a staff row gives no limit and no error.
  ASSERT_TRUE(meta_set(*db, "active_staff_id", "999"));
  EXPECT_EQ(staff_report_business_id(*db), std::nullopt);
}

// A free period's bounds are compared as text with stored times: a date stands for the tenant's whole day at
// either end, an instant is compared in the store's own form, and anything else is refused before a read.
TEST_F(ReportFrame, APeriodOfDaysOrInstantsIsCheckedAndPutInTheStoresForm) {
  // Istanbul is three hours ahead of UTC, so a from of 2026-12-14 becomes 21:00 UTC on the 13th,
  // and a to of 2026-12-16 becomes 20:59:59 UTC on the 16th.
  tenant_tz_set("Europe/Istanbul");
  // Instants are rewritten to offset +00:00, since the same moment in another spelling would sort
  // differently as text: 08:30+03:00 becomes 05:30+00:00, and .5Z becomes .500+00:00. The refusal
  // names the offending text and tells a malformed day from a malformed time.
  struct Case {
    ReportPeriod given;
    std::string answer;  // the checked from and to, or the refusal
  } cases[] = {
      {{std::nullopt, "2026-12-14", "2026-12-16"}, "2026-12-13T21:00:00+00:00 .. 2026-12-16T20:59:59+00:00"},
      {{std::nullopt, "2026-12-14T08:30:00+03:00", "2026-12-14T23:00:00.5Z"},
       "2026-12-14T05:30:00+00:00 .. 2026-12-14T23:00:00.500+00:00"},
      {{std::nullopt, "2026-12-14T05:30:00+00:00", std::nullopt}, "2026-12-14T05:30:00+00:00 .. -"},
      {{std::nullopt, std::nullopt, std::nullopt}, "- .. -"},
      {{"2026-12-14", std::nullopt, std::nullopt}, "- .. -"},
      {{std::nullopt, "2026-02-30", "2026-12-16"}, "gecersiz gun anahtari: 2026-02-30: takvimde böyle bir gün yok"},
      {{std::nullopt, std::nullopt, "16.12.2026"},
       "gecersiz gun anahtari: 16.12.2026: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)"},
      {{std::nullopt, "", std::nullopt}, "gecersiz gun anahtari: : eksik (YYYY-AA-GG biçiminde olmalı)"},
      {{std::nullopt, "2026-12-14T25:00:00Z", std::nullopt},
       "gecersiz gun anahtari: 2026-12-14T25:00:00Z: geçerli bir zaman değil (RFC 3339 biçiminde olmalı)"},
      {{std::nullopt, "2026-12-14 sabah", std::nullopt},
       "gecersiz gun anahtari: 2026-12-14 sabah: geçerli bir zaman değil (RFC 3339 biçiminde olmalı)"},
      // The day is judged first, and a bad bound is refused even beside a good day.
      {{"dün", "x", std::nullopt}, "gecersiz gun anahtari: dün: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)"},
      {{"2026-12-14", "x", std::nullopt},
       "gecersiz gun anahtari: x: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)"},
  };
  for (const auto& c : cases) {
    auto checked = report_period_checked(c.given);
    std::string got = checked ? fmt::format("{} .. {}", checked->from.value_or("-"), checked->to.value_or("-"))
                              : checked.error().chain();
    EXPECT_EQ(got, c.answer) << c.given.from.value_or("-") << " " << c.given.to.value_or("-");
    if (checked) {
      // The day comes back as given; it is checked but not turned into from and to.
      EXPECT_EQ(checked->day, c.given.day);
    }
  }
}

// The id in the name keeps two unknown businesses apart, as they share the code ? and the grey
// colour.
TEST_F(ReportFrame, UnknownBusinessesKeepTheirIdInTheName) {
  auto db = store.lock();
  EXPECT_EQ(business_report_identity(*db, 1), (ReportBusiness{"İşletme 1", "A", "#C2612D"}));
  EXPECT_EQ(business_report_identity(*db, 7), (ReportBusiness{"Bilinmeyen (7)", "?", "#888888"}));
}

}  // namespace
}  // namespace morvika::pos
