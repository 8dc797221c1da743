/*
 * Checks logging in by PIN, approving with a manager's PIN, and the throttling that slows down
 * guessing at either. All state lives in the meta table: who is logged in and since when, plus a
 * failure count, a lock end and a count of locks for each separately counted lane. Tests call the
 * login or approval function, read those keys back, and move a fake clock to the exact edge of a
 * lock. Because the state is stored, each attempt depends on the ones before it, so the order of
 * calls within a test matters.
 */
#include "pos/staff/staff_login.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using std::chrono::seconds;

constexpr std::string_view kWrong = "POS_ERR:WRONG_PIN:PIN hatalı";
// The reply to the very attempt that starts a lock; kLocked is the reply to attempts made while it
// runs. Both name 30 seconds, the length of a first lock.
constexpr std::string_view kLocks = "POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn kilitlendi";
constexpr std::string_view kLocked = "POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn bekleyin";

// Two active members are ready in each test. Their initialisers call add(), which needs the cheap
// hash costs and the store's guard, so they must stay declared after those.
class StaffLogin : public ::testing::Test {
 protected:
  std::int64_t add(std::string_view name, std::string_view role, std::string_view pin, bool active = true) {
    return testing::insert_staff_row(*db, name, role, pin_hash_new(pin).value(), active);
  }
  // Reduces a login to one comparable string: "ok " and the member's name, or the full error
  // chain.
  std::string login(std::int64_t id, std::string_view pin) {
    auto r = staff_login(*db, id, pin);
    return r ? "ok " + r->name : r.error().chain();
  }
  std::optional<std::string> meta(std::string_view key) { return meta_get(*db, key); }
  // A known member's throttle keys carry the id as a suffix: for id 1, "staff_login_fails:1".
  // Without the suffix the key is the count shared by ids that cannot log in.
  static std::string lane_key(std::string_view base, std::int64_t id) { return fmt::format("{}:{}", base, id); }

  testing::CheapPinHashing cheap;
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
  std::int64_t ali = add("Ali", kRoleCashier, "1111");
  std::int64_t mert = add("Mert", kRoleManager, "9999");
};

TEST_F(StaffLogin, SuccessStoresWhoAndSinceAndReplacesAnEarlierLogin) {
  EXPECT_EQ(login(ali, "1111"), "ok Ali");
  EXPECT_EQ(meta("active_staff_id"), std::to_string(ali));
  EXPECT_EQ(meta("active_staff_since"), "2025-03-07T11:05:00+00:00");
  // A success writes the count back as "0" rather than deleting the key.
  EXPECT_EQ(meta(lane_key("staff_login_fails", ali)), "0");
  EXPECT_EQ(staff_current(*db)->id, ali);

  // 90 seconds after 11:05:00 gives the 11:06:30 expected below, which shows that a second login
  // replaces the start time along with the id.
  clock.advance(seconds(90));
  EXPECT_EQ(login(mert, "9999"), "ok Mert");
  EXPECT_EQ(staff_current(*db)->id, mert);
  EXPECT_EQ(meta("active_staff_since"), "2025-03-07T11:06:30+00:00");
}

TEST_F(StaffLogin, FourWrongPinsAreAnsweredAndTheFifthLocksTheMembersLoginForThirtySeconds) {
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(login(ali, "0000"), kWrong);
    EXPECT_EQ(meta(lane_key("staff_login_fails", ali)), std::to_string(i));
  }
  EXPECT_EQ(login(ali, "0000"), kLocks);
  // Starting a lock also clears the count, so once it has run out the member again has four wrong
  // tries before the next lock.
  EXPECT_EQ(meta(lane_key("staff_login_fails", ali)), "0");
  EXPECT_EQ(meta(lane_key("staff_login_lock_until", ali)), "2025-03-07T11:05:30+00:00");

  // Even the right PIN waits, and the text names the lock's length however little is left. Another
  // member's login is not guessed at and stays open.
  EXPECT_EQ(login(ali, "1111"), kLocked);
  // The lock's end is exclusive. One nanosecond before 11:05:30 the right PIN is still refused; at
  // 11:05:30 exactly it is accepted, and the lock key is removed.
  clock.advance(seconds(30) - std::chrono::nanoseconds(1));
  EXPECT_EQ(login(ali, "1111"), kLocked);
  EXPECT_EQ(login(mert, "9999"), "ok Mert");

  clock.advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(login(ali, "1111"), "ok Ali");
  EXPECT_FALSE(meta(lane_key("staff_login_lock_until", ali)));
  // The count started again when the lock began.
  EXPECT_EQ(login(ali, "0000"), kWrong);
  EXPECT_EQ(meta(lane_key("staff_login_fails", ali)), "1");
}

// The answer must not reveal which ids exist, so even Eda's right PIN reads as wrong. Both
// attempts go to the count without an id, which reaches 2, and neither leaves a login behind.
TEST_F(StaffLogin, UnknownAndDeactivatedMembersAnswerLikeAWrongPinAndCountTogether) {
  std::int64_t gone = add("Eda", kRoleCashier, "2222", false);
  EXPECT_EQ(login(gone, "2222"), kWrong);
  EXPECT_EQ(login(4711, "2222"), kWrong);
  EXPECT_EQ(meta("staff_login_fails"), "2");
  EXPECT_FALSE(meta("active_staff_id"));
}

// Guesses at a manager's PIN through approvals are counted on the till, apart from logins: the guesser's
// own right login between them clears nothing, and every lock lasts twice as long as the one before until
// a manager's right PIN is given.
TEST_F(StaffLogin, ApprovalsCountApartAndTheirLocksGrow) {
  auto approval = [&](std::string_view pin) {
    auto r = staff_verify_manager_pin(*db, pin);
    return r ? "ok " + r->name : r.error().chain();
  };
  // These three failures belong to Ali's login lane. The approval count read below is therefore 1,
  // not 4, and his successful login does not reset it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(login(ali, "0000"), kWrong);
  EXPECT_EQ(approval("0000"), "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(login(ali, "1111"), "ok Ali");
  EXPECT_EQ(meta("staff_approval_fails"), "1");

  std::int64_t expected = 30;
  for (int lock = 1; lock <= 8; ++lock) {
    // The first round starts at 2 because one wrong approval was already counted above. In each
    // round the fifth wrong PIN is the one after this loop, and it starts the lock.
    for (int i = lock == 1 ? 2 : 1; i <= 4; ++i) {
      // Alternates Ali's own valid PIN with one that nobody has; for an approval both are equally
      // wrong.
      EXPECT_EQ(approval(i % 2 ? "1111" : "0000"), "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
      EXPECT_EQ(login(ali, "1111"), "ok Ali");
    }
    EXPECT_EQ(approval("0000"),
              fmt::format("POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — {} sn kilitlendi", expected));
    // A good cashier still logs in while approvals are locked; the manager's PIN waits.
    EXPECT_EQ(login(ali, "1111"), "ok Ali");
    clock.advance(seconds(expected) - std::chrono::nanoseconds(1));
    EXPECT_EQ(approval("9999"),
              fmt::format("POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — {} sn bekleyin", expected));
    clock.advance(std::chrono::nanoseconds(1));
    // The eight locks last 30, 60, 120, 240, 480, 960, 1800 and 1800 seconds. The seventh would be
    // 1920 and is held at 1800.
    expected = std::min<std::int64_t>(expected * 2, 1800);
  }
  EXPECT_EQ(meta("staff_approval_locks"), "8");

  // A manager's right PIN clears the failures and forgets the number of locks, so the next five
  // wrong PINs bring a lock of 30 seconds again instead of 1800.
  EXPECT_EQ(approval("9999"), "ok Mert");
  EXPECT_EQ(meta("staff_approval_fails"), "0");
  EXPECT_FALSE(meta("staff_approval_locks"));
  for (int i = 0; i < 4; ++i) (void)approval("0000");
  EXPECT_EQ(approval("0000"), kLocks);
}

// The nth lock lasts 30 seconds doubled n - 1 times: the 6th is 30 * 32 = 960, and the 7th, at
// 1920, is capped at 1800. The 1000th shows that the cap also holds where plain doubling would
// overflow.
TEST_F(StaffLogin, LockLengthsDoubleUpToHalfAnHour) {
  std::vector<std::int64_t> lengths;
  for (std::int64_t nth : {1, 2, 3, 6, 7, 8, 1000}) lengths.push_back(pin_lock_seconds(nth));
  EXPECT_EQ(lengths, (std::vector<std::int64_t>{30, 60, 120, 960, 1800, 1800, 1800}));
}

// A stored time or count that does not parse is treated as absent: the login is not blocked, the
// bad lock key is removed, and the count starts from zero, so this failure makes it 1.
TEST_F(StaffLogin, UnreadableThrottleValuesDoNotBlock) {
  ASSERT_TRUE(meta_set(*db, lane_key("staff_login_lock_until", ali), "yarın sabah"));
  ASSERT_TRUE(meta_set(*db, lane_key("staff_login_fails", ali), "üç"));
  EXPECT_EQ(login(ali, "0000"), kWrong);
  EXPECT_FALSE(meta(lane_key("staff_login_lock_until", ali)));
  EXPECT_EQ(meta(lane_key("staff_login_fails", ali)), "1");

  // A signed stored count is read as written; an unreadable count of locks counts none.
  ASSERT_TRUE(meta_set(*db, lane_key("staff_login_fails", ali), "+3"));
  ASSERT_TRUE(meta_set(*db, lane_key("staff_login_locks", ali), "viele"));
  // "+3" reads as 3, so this is the fourth failure and the next one locks. That lock lasts 30
  // seconds, the first length, since the unreadable count of locks is taken as none.
  EXPECT_EQ(login(ali, "0000"), kWrong);
  EXPECT_EQ(login(ali, "0000"), kLocks);
}

TEST_F(StaffLogin, AStaleLoginIsClearedWhenRead) {
  ASSERT_TRUE(staff_login(*db, ali, "1111"));
  // Changes the row behind the login's back, so the meta keys still name Ali. It is staff_current
  // that notices and deletes both keys while reading.
  ASSERT_TRUE(db->run("UPDATE staff SET is_active = 0 WHERE id = ?1", ali));
  EXPECT_FALSE(staff_current(*db));
  EXPECT_FALSE(meta("active_staff_id"));
  EXPECT_FALSE(meta("active_staff_since"));

  // The same cleanup for an id that has no staff row at all.
  ASSERT_TRUE(meta_set(*db, "active_staff_id", "4711"));
  ASSERT_TRUE(meta_set(*db, "active_staff_since", "2025-03-07T11:00:00+00:00"));
  EXPECT_FALSE(staff_current(*db));
  EXPECT_FALSE(meta("active_staff_since"));
}

}  // namespace
}  // namespace morvika::pos
