/*
 * Reads day sessions and checks which day counts as open, how its kuruş columns come out in lira,
 * and which Z number comes next. A day is open while closed_at is null, so the tests open, close
 * and reopen days by writing that column themselves. A missing day, a refused action and a failing
 * query are kept apart: day_current gives an empty optional, ensure_day_open an error with a code,
 * and a broken table its own error.
 */
#include "pos/day/day_session.hpp"

#include <gtest/gtest.h>

#include "support/drawer_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

TEST(DayCurrent, NoneUntilADayIsOpenThenTheOpenRowInLira) {
  testing::TestStore store;
  auto db = store.lock();
  EXPECT_EQ(day_current(*db).value(), std::nullopt);

  // The first row is closed and must be passed over. The second leaves its counted and expected
  // amounts null, and they have to come out as null, not 0.
  ASSERT_TRUE(db->exec(
      "INSERT INTO day_sessions(z_no, opened_at, closed_at, opening_float_cents, counted_cash_cents, "
      "expected_cash_cents, over_short_cents) VALUES(1, '2025-03-06T06:00:00+00:00', '2025-03-06T22:00:00+00:00', "
      "1000, 5000, 5005, -5);"
      "INSERT INTO day_sessions(z_no, opened_at, opening_float_cents, note) "
      "VALUES(2, '2025-03-07T06:00:00+00:00', 1999, 'sabah');"));
  auto day = day_current(*db).value();
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(to_text(write_record(*day)),
            R"({"id":2,"z_no":2,"opened_at":"2025-03-07T06:00:00+00:00","closed_at":null,"opening_float":19.99,)"
            R"("counted_cash":null,"expected_cash":null,"over_short":null,"note":"sabah","counted_card":null,)"
            R"("counted_meal_card":null,"variance_reason":null,"variance_approved_by":null})");

  // The open day is now the older row with the lower id, so this fails if the newest row is taken
  // instead of the one without closed_at.
  ASSERT_TRUE(
      db->exec("UPDATE day_sessions SET closed_at = '2025-03-07T22:00:00+00:00' WHERE id = 2;"
               "UPDATE day_sessions SET closed_at = NULL, over_short_cents = -5, counted_card_cents = 12345, "
               "variance_approved_by = 3 WHERE id = 1;"));
  day = day_current(*db).value();
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(day->id, 1);
  // −5 kuruş is −0.05 lira: amounts under one lira keep their sign and both decimals.
  EXPECT_EQ(day->over_short, -0.05);
  EXPECT_EQ(day->counted_cash, 50.0);
  EXPECT_EQ(day->counted_card, 123.45);
  EXPECT_EQ(day->variance_approved_by, 3);
}

}  // namespace
}  // namespace morvika::pos

namespace morvika::pos {
namespace {

// The refusal carries the code DAY_CLOSED with the message.
TEST(EnsureDayOpen, RefusesWithoutAnOpenDayAndPassesWithOne) {
  testing::TestStore store;
  auto db = store.lock();
  EXPECT_EQ(day_current_opened_at(*db).value(), std::nullopt);
  auto closed = ensure_day_open(*db);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");

  ASSERT_TRUE(
      db->exec("INSERT INTO day_sessions(z_no, opened_at, opening_float_cents) "
               "VALUES(1, '2025-03-07T06:00:00+00:00', 0)"));
  EXPECT_TRUE(ensure_day_open(*db));
  EXPECT_EQ(day_current_opened_at(*db).value(), std::optional<std::string>("2025-03-07T06:00:00+00:00"));

  // A query that fails must not pass for a closed day, so the error has to name the table.
  ASSERT_TRUE(db->exec("DROP TABLE day_sessions"));
  auto broken = ensure_day_open(*db);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message().find("day_sessions"), std::string::npos);
}

}  // namespace
}  // namespace morvika::pos

namespace morvika::pos {
namespace {

// Closed days are found by id too. The id here is 1 and the Z number 4, so a mix-up of the two
// would show.
TEST(DayGet, TheDayByIdOrNotFound) {
  testing::TestStore store;
  auto db = store.lock();
  ASSERT_TRUE(
      db->exec("INSERT INTO day_sessions(z_no, opened_at, closed_at, opening_float_cents, counted_cash_cents, "
               "expected_cash_cents, over_short_cents, note, variance_reason, counted_meal_card_cents) "
               "VALUES(4, '2025-03-06T06:00:00+00:00', '2025-03-06T22:00:00+00:00', 1999, 5000, 5005, -5, NULL, "
               "'bozuk para', 0)"));
  DaySession day = day_get(*db, db->last_insert_rowid()).value();
  // A meal card count of 0 comes out as 0.0, apart from the card count that was not made and is
  // null.
  EXPECT_EQ(
      to_text(write_record(day)),
      R"({"id":1,"z_no":4,"opened_at":"2025-03-06T06:00:00+00:00","closed_at":"2025-03-06T22:00:00+00:00",)"
      R"("opening_float":19.99,"counted_cash":50.0,"expected_cash":50.05,"over_short":-0.05,"note":null,)"
      R"("counted_card":null,"counted_meal_card":0.0,"variance_reason":"bozuk para","variance_approved_by":null})");
  auto missing = day_get(*db, 42);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain(), "gun oturumu bulunamadi: 42");
}

TEST(DayZNo, OneForTheFirstDayThenOneAboveTheHighestEverGiven) {
  testing::TestStore store;
  auto db = store.lock();
  EXPECT_EQ(day_next_z_no(*db).value(), 1);
  // open_day_row gives the number itself: after seven rounds, day 7 has Z 7. Each day is closed
  // before the next one is opened.
  for (int i = 0; i < 7; ++i) {
    std::int64_t id = testing::open_day_row(*db, "2025-03-01T06:00:00+00:00");
    ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = '2025-03-01T22:00:00+00:00' WHERE id = ?1", id));
  }
  EXPECT_EQ(day_get(*db, 7).value().z_no, 7);
  // Z 7 reopened and closed again keeps its number, and the next day gets 8.
  ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = NULL, z_snapshot_json = NULL WHERE id = 7"));
  EXPECT_EQ(day_current(*db).value()->z_no, 7);
  ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = '2025-03-02T22:00:00+00:00' WHERE id = 7"));
  // The highest number given is 7, so the next is 8; reopening used none up.
  EXPECT_EQ(day_next_z_no(*db).value(), 8);
  EXPECT_EQ(day_get(*db, testing::open_day_row(*db, "2025-03-03T06:00:00+00:00")).value().z_no, 8);
}

}  // namespace
}  // namespace morvika::pos
