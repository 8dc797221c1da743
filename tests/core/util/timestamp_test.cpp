/*
 * Checks how instants become RFC 3339 text and come back, and how the current time follows a
 * replaceable clock. at() builds instants from Unix seconds plus nanoseconds, so expected values
 * do not rest on the parser under test. The second 1741345500, used throughout, is
 * 2025-03-07T11:05:00Z.
 */
#include "util/timestamp.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace morvika {
namespace {

using namespace std::chrono;

SysTime at(std::int64_t unix_seconds, std::int64_t nanos) {
  return SysTime(duration_cast<SysTime::duration>(seconds(unix_seconds) + nanoseconds(nanos)));
}

TEST(Timestamp, StoreAndZFormsUseOnlyTheFractionDigitsNeeded) {
  // Fractions come in groups of 3, 6 or 9 digits, the shortest that loses nothing: 123456700 ns
  // needs seven digits, so it is written with nine.
  struct Case {
    std::int64_t nanos;
    const char* store;
    const char* z;
  } cases[] = {
      {0, "2025-03-07T11:05:00+00:00", "2025-03-07T11:05:00Z"},
      {250000000, "2025-03-07T11:05:00.250+00:00", "2025-03-07T11:05:00.250Z"},
      {1000, "2025-03-07T11:05:00.000001+00:00", "2025-03-07T11:05:00.000001Z"},
      {123456700, "2025-03-07T11:05:00.123456700+00:00", "2025-03-07T11:05:00.123456700Z"},
      {1, "2025-03-07T11:05:00.000000001+00:00", "2025-03-07T11:05:00.000000001Z"},
  };
  for (const auto& c : cases) {
    SysTime t = at(1741345500, c.nanos);
    EXPECT_EQ(format_store(t), c.store);
    EXPECT_EQ(format_z(t), c.z);
    EXPECT_EQ(parse_rfc3339(c.store).value(), t) << c.store;
    EXPECT_EQ(parse_rfc3339(c.z).value(), t) << c.z;
  }
  EXPECT_EQ(format_micros_z(at(1741345500, 250000000)), "2025-03-07T11:05:00.250000Z");
}

TEST(Timestamp, StoreFormSortsAsText) {
  // Whole seconds and fractions of 3, 6 and 9 digits mix in one column, and the store compares them as
  // text: for every pair of instants the text order must be the time order.
  std::vector<SysTime> instants;
  for (std::int64_t s : {std::int64_t{946684799}, std::int64_t{1741345500}, std::int64_t{1741345501},
                         std::int64_t{1741345560}, std::int64_t{4102444800}}) {
    for (std::int64_t ns :
         {0, 1, 999, 1000, 1001, 999999, 1000000, 1000001, 100000000, 250000000, 999000000, 999999000, 999999999}) {
      instants.push_back(at(s, ns));
    }
  }
  for (SysTime a : instants) {
    for (SysTime b : instants) {
      // This holds because '+' sorts before '.' and '.' before the digits in ASCII: "00+00:00" <
      // "00.250+00:00". A 'Z' ending would sort after '.', putting the whole second last.
      EXPECT_EQ(format_store(a) < format_store(b), a < b) << format_store(a) << " vs " << format_store(b);
    }
  }
}

TEST(Timestamp, ParsesOffsetsAndRefusesGarbage) {
  EXPECT_EQ(parse_rfc3339("2025-03-07T14:05:00+03:00").value(), at(1741345500, 0));
  EXPECT_EQ(parse_rfc3339("2025-03-07t11:05:00z").value(), at(1741345500, 0));
  EXPECT_EQ(parse_rfc3339("2025-03-07 08:05:00.5-03:00").value(), at(1741345500, 500000000));
  // Refused here: a missing time or offset, month 13, February 30, a point without digits, an
  // offset without its colon, and trailing text.
  for (const char* bad : {"", "2025-03-07", "2025-03-07T11:05:00", "2025-13-07T11:05:00Z", "2025-02-30T11:05:00Z",
                          "2025-03-07T11:05:00.Z", "2025-03-07T11:05:00+0300", "yesterday", "2025-03-07T11:05:00Zx"}) {
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
  }
}

TEST(Timestamp, ManualClockDrivesNow) {
  auto clock = std::make_shared<ManualClock>(at(1741345500, 0));
  set_clock(clock);
  EXPECT_EQ(now_store(), "2025-03-07T11:05:00+00:00");
  clock->advance(milliseconds(1500));
  EXPECT_EQ(now_store(), "2025-03-07T11:05:01.500+00:00");
  // The clock is shared by the whole process, so it is put back before other tests run.
  set_clock(nullptr);
  EXPECT_NE(now_store(), "2025-03-07T11:05:01.500+00:00");
}

}  // namespace
}  // namespace morvika
