/*
 * Checks how an instant becomes a business date in the tenant's zone, and how a date becomes UTC
 * bounds. Zone and clock are process-wide, so the fixture resets them around its tests, and a case
 * sets what it needs before it asks. Without an open day the current date is today's in the zone;
 * an open day keeps the date on which it was opened. A closing test covers the stored VAT discount
 * setting.
 */
#include "pos/day/business_day.hpp"

#include <gtest/gtest.h>

#include "pos/day/vat_discount.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/tenant_tz.hpp"
#include "support/test_store.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// Leaves the process-wide zone and clock as they were at process start.
class TenantZone : public ::testing::Test {
 protected:
  // Cleared beforehand as well, so a zone left by another suite in the process can't stand in for
  // the default.
  void SetUp() override { tenant_tz_clear_for_testing(); }
  void TearDown() override {
    tenant_tz_clear_for_testing();
    set_clock(nullptr);
  }
  // The result is unwrapped without a check, so the text must be a valid RFC 3339 time.
  void at(std::string_view instant) { set_clock(std::make_shared<ManualClock>(parse_rfc3339(instant).value())); }
};

// The cases run in order and share one zone: a refused name leaves the last good one, which is why
// Asia/Tokyo stands after four bad names. Blanks around a name are trimmed, but its case must
// match. Turkey is a link and keeps its own name.
TEST_F(TenantZone, ExactZoneNamesOnlyAndLinksCount) {
  struct Case {
    const char* name;
    const char* zone_after;
  } cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {"  Asia/Tokyo\n", "Asia/Tokyo"},
      {"europe/istanbul", "Asia/Tokyo"},
      {"Mars/Olympus", "Asia/Tokyo"},
      {"", "Asia/Tokyo"},
      {"   ", "Asia/Tokyo"},
      {"Turkey", "Turkey"},
  };
  EXPECT_EQ(tenant_tz_get().name(), "Europe/Istanbul");
  for (const auto& c : cases) {
    tenant_tz_set(c.name);
    EXPECT_EQ(tenant_tz_get().name(), c.zone_after) << "'" << c.name << "'";
  }
  // The link reads as the zone of Istanbul.
  EXPECT_EQ(business_date_in_tz(parse_rfc3339("2026-03-28T21:00:00Z").value(), tenant_tz_get()), "2026-03-29");
}

// With no zone stored the default is Istanbul, three hours ahead, so its day turns at 21:00 UTC.
// Berlin's turns at 23:00 in winter time and at 22:00 in summer time.
TEST_F(TenantZone, BusinessDatesAroundMidnight) {
  struct Case {
    const char* zone;  // nullptr: none stored
    const char* instant;
    const char* date;
  } cases[] = {
      {nullptr, "2026-03-28T20:59:59Z", "2026-03-28"},
      {nullptr, "2026-03-28T21:00:00Z", "2026-03-29"},
      {"Europe/Berlin", "2026-03-28T22:59:59Z", "2026-03-28"},
      {"Europe/Berlin", "2026-03-28T23:30:00Z", "2026-03-29"},
      // Summer time: Berlin is two hours ahead.
      {"Europe/Berlin", "2026-07-14T21:59:59Z", "2026-07-14"},
      {"Europe/Berlin", "2026-07-14T22:00:00Z", "2026-07-15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.zone ? c.zone : "-", c.instant));
    // Without this, a case with no zone would inherit one set before it.
    tenant_tz_clear_for_testing();
    if (c.zone) tenant_tz_set(c.zone);
    at(c.instant);
    EXPECT_EQ(business_date_today(), c.date);
  }
}

TEST_F(TenantZone, ZoneComesFromMetaAtLoad) {
  testing::TestStore store;
  auto db = store.lock();
  // An unknown name in the store is ignored, and the default stays.
  ASSERT_TRUE(meta_set(*db, "tenant_timezone", "not/a zone"));
  tenant_tz_load(*db);
  EXPECT_EQ(tenant_tz_get().name(), "Europe/Istanbul");
  ASSERT_TRUE(meta_set(*db, "tenant_timezone", "Europe/Berlin"));
  tenant_tz_load(*db);
  EXPECT_EQ(tenant_tz_get().name(), "Europe/Berlin");
  // Deleting the key does not clear the zone of the running process.
  ASSERT_TRUE(db->run("DELETE FROM meta WHERE key = 'tenant_timezone'"));
  tenant_tz_load(*db);
  EXPECT_EQ(tenant_tz_get().name(), "Europe/Berlin");
}

TEST_F(TenantZone, CurrentBusinessDateFollowsTheOpenDay) {
  testing::TestStore store;
  auto db = store.lock();
  // No open day: today in the tenant's zone.
  at("2024-05-01T21:10:00Z");
  // 21:10 UTC is 00:10 on 2 May in Istanbul.
  EXPECT_EQ(business_date_current(*db), "2024-05-02");
  // A day opened at 23:30 Istanbul time and still open at 00:10 keeps stamping its own date.
  ASSERT_TRUE(db->run("INSERT INTO day_sessions (z_no, opened_at) VALUES (1, '2024-05-01T20:30:00+00:00')"));
  EXPECT_EQ(business_date_current(*db), "2024-05-01");
  // An opening time that can't be parsed falls back to today's date.
  ASSERT_TRUE(db->run("UPDATE day_sessions SET opened_at = 'dün akşam'"));
  EXPECT_EQ(business_date_current(*db), "2024-05-02");
  ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = '2024-05-01T22:00:00+00:00'"));
  at("2024-05-02T21:00:00Z");
  // Once closed, the day has no say: 21:00 UTC is already midnight of 3 May.
  EXPECT_EQ(business_date_current(*db), "2024-05-03");
}

TEST_F(TenantZone, CurrentBusinessDateIsTakenInTheTenantZone) {
  testing::TestStore store;
  auto db = store.lock();
  tenant_tz_set("America/Havana");
  // 23:30 on 1 May in Havana (UTC-4 in summer) is already 2 May in UTC and in Istanbul.
  ASSERT_TRUE(db->run("INSERT INTO day_sessions (z_no, opened_at) VALUES (1, '2024-05-02T03:30:00+00:00')"));
  at("2024-05-02T04:10:00Z");
  EXPECT_EQ(business_date_current(*db), "2024-05-01");
  ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = '2024-05-02T04:20:00+00:00'"));
  // With the day closed the date is today's: 00:10 in Havana on 2 May. Setting the clock to 03:59
  // UTC goes back to 23:59 on 1 May.
  EXPECT_EQ(business_date_current(*db), "2024-05-02");
  at("2024-05-02T03:59:00Z");
  EXPECT_EQ(business_date_current(*db), "2024-05-01");
}

// What the interface takes its dates from: late on 14 December in UTC, Istanbul is on the 15th; a day opened
// on the 14th and still open files its sales under the 14th; a tenant to the west is still on the 14th.
TEST_F(TenantZone, TheBusinessClockGivesTheTenantsDatesAndZone) {
  testing::TestStore store;
  auto db = store.lock();
  at("2026-12-14T21:30:00Z");
  // The fields are the zone, today, yesterday and the date sales are filed under. 21:30 UTC is
  // 00:30 on the 15th in Istanbul.
  EXPECT_EQ(business_clock(*db), (BusinessClock{"Europe/Istanbul", "2026-12-15", "2026-12-14", "2026-12-15"}));
  ASSERT_TRUE(db->run("INSERT INTO day_sessions (z_no, opened_at) VALUES (1, '2026-12-14T06:00:00+00:00')"));
  // Of the four fields, the last one alone follows the open day.
  EXPECT_EQ(business_clock(*db), (BusinessClock{"Europe/Istanbul", "2026-12-15", "2026-12-14", "2026-12-14"}));
  tenant_tz_set("America/New_York");
  // In New York it is 16:30 on the 14th, and the day opened at 01:00 on that same date.
  EXPECT_EQ(business_clock(*db), (BusinessClock{"America/New_York", "2026-12-14", "2026-12-13", "2026-12-14"}));
  // Across a month and a year.
  tenant_tz_clear_for_testing();
  // Closes the day, so that the filing date is today's again.
  ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = opened_at"));
  at("2026-12-31T21:00:00Z");
  EXPECT_EQ(business_clock(*db), (BusinessClock{"Europe/Istanbul", "2027-01-01", "2026-12-31", "2027-01-01"}));
}

// The bounds run from one local midnight to the next, so their length follows the clocks: Berlin
// has 23 hours on 29 March 2026 and 25 on 25 October. A midnight that is skipped or occurs twice
// is refused, both for the day it starts and for the day before, which ends on it. The key must
// have the exact form YYYY-MM-DD, and 9999-12-31 fails because its end lies beyond the calendar.
TEST_F(TenantZone, UtcBoundsOfADay) {
  struct Case {
    const char* zone;
    const char* key;
    const char* start;  // or the error
    const char* end;
  } cases[] = {
      {"Europe/Istanbul", "2024-05-01", "2024-04-30T21:00:00+00:00", "2024-05-01T21:00:00+00:00"},
      {"Europe/Berlin", "2026-03-29", "2026-03-28T23:00:00+00:00", "2026-03-29T22:00:00+00:00"},
      {"Europe/Berlin", "2026-10-25", "2026-10-24T22:00:00+00:00", "2026-10-25T23:00:00+00:00"},
      {"Europe/Istanbul", "2024-5-1",
       "gecersiz gun anahtari: 2024-5-1: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)", nullptr},
      {"Europe/Istanbul", "2024-02-30", "gecersiz gun anahtari: 2024-02-30: takvimde böyle bir gün yok", nullptr},
      {"Europe/Istanbul", "01.05.2024",
       "gecersiz gun anahtari: 01.05.2024: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)", nullptr},
      {"Europe/Istanbul", "2024-05", "gecersiz gun anahtari: 2024-05: eksik (YYYY-AA-GG biçiminde olmalı)", nullptr},
      {"Europe/Istanbul", "2024-05-01 ", "gecersiz gun anahtari: 2024-05-01 : tarihten sonra fazladan karakter var",
       nullptr},
      {"Europe/Istanbul", "9999-12-31", "takvim tasmasi", nullptr},
      {"Europe/Istanbul", "9999-12-30", "9999-12-29T21:00:00+00:00", "9999-12-30T21:00:00+00:00"},
      // Beirut moves its clocks from 00:00 to 01:00 on the last Sunday of March.
      {"Asia/Beirut", "2024-03-31", "gun UTC'ye cevrilemedi: 2024-03-31", nullptr},
      {"Asia/Beirut", "2024-03-30", "gun bitisi UTC'ye cevrilemedi: 2024-03-30", nullptr},
      // Havana skips from 00:00 to 01:00 on 2024-03-10 and shows 00:00 to 01:00 twice on 2024-11-03.
      {"America/Havana", "2024-03-08", "2024-03-08T05:00:00+00:00", "2024-03-09T05:00:00+00:00"},
      {"America/Havana", "2024-03-10", "gun UTC'ye cevrilemedi: 2024-03-10", nullptr},
      {"America/Havana", "2024-03-09", "gun bitisi UTC'ye cevrilemedi: 2024-03-09", nullptr},
      {"America/Havana", "2024-03-11", "2024-03-11T04:00:00+00:00", "2024-03-12T04:00:00+00:00"},
      {"America/Havana", "2024-11-03", "gun UTC'ye cevrilemedi: 2024-11-03", nullptr},
      {"America/Havana", "2024-11-02", "gun bitisi UTC'ye cevrilemedi: 2024-11-02", nullptr},
      {"America/Havana", "2024-11-04", "2024-11-04T05:00:00+00:00", "2024-11-05T05:00:00+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.zone, c.key));
    tenant_tz_set(c.zone);
    // tenant_tz_set keeps the old zone when it doesn't know a name, so without this check a zone
    // absent from the system would show up as wrong bounds.
    ASSERT_EQ(tenant_tz_get().name(), c.zone);
    auto r = day_utc_bounds(c.key);
    // A null end marks a case that must fail; start then holds the error text.
    if (c.end == nullptr) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().chain(), c.start);
    } else {
      ASSERT_TRUE(r) << r.error().chain();
      EXPECT_EQ(r->first, c.start);
      EXPECT_EQ(r->second, c.end);
    }
  }
}

// The value nett shows that the whole word is compared, not its beginning; a missing key means
// false.
TEST(VatDiscountMethod, NetInAnyCaseAfterTrimming) {
  struct Case {
    std::optional<const char*> stored;
    bool net;
  } cases[] = {{std::nullopt, false}, {"net", true},    {" NET\t", true}, {"Net", true},
               {"nett", false},       {"gross", false}, {"", false}};
  testing::TestStore store;
  auto db = store.lock();
  for (const auto& c : cases) {
    // The cases share one store, so the last value must go, or a case without a key would read it.
    ASSERT_TRUE(db->run("DELETE FROM meta WHERE key = 'vat_discount_method'"));
    if (c.stored) {
      ASSERT_TRUE(meta_set(*db, "vat_discount_method", *c.stored));
    }
    EXPECT_EQ(vat_discount_method_is_net(*db), c.net) << c.stored.value_or("(missing)");
  }
}

}  // namespace
}  // namespace morvika::pos
