#include "pos/staff/pin_check.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "pos/staff/pin_hash.hpp"
#include "pos/staff/pin_tag.hpp"
#include "pos/staff/staff_admin.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_session.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kPinTaken = "Bu PIN başka bir aktif kasiyer tarafından kullanılıyor — farklı bir PIN seçin";

// Whether another thread could take the database lock at this moment (never waits).
bool lock_is_free(const db::SharedDb& shared) {
  return std::async(std::launch::async, [&] { return shared.try_lock().has_value(); }).get();
}

class PinCheckTest : public ::testing::Test {
 protected:
  ~PinCheckTest() override {
    set_pin_check_hook_for_testing(nullptr);
    set_pin_verify_hook_for_testing(nullptr);
  }

  std::int64_t add(std::string_view name, std::string_view pin, std::string_view role = kRoleCashier) {
    auto db = store.lock();
    return testing::insert_staff_row(*db, name, role, pin_hash_new(pin).value());
  }
  // Steps 1 and 2 as with_pin_check runs them, leaving the caller to act between them and step 3.
  PinCheck checked(PinQuery query) {
    PinCheck check = [&] {
      auto db = store.lock();
      return pin_check_read(*db, std::move(query)).value();
    }();
    pin_check_verify(check);
    return check;
  }
  std::string create(std::string_view name, std::string_view pin) {
    auto made = with_pin_check(store.shared(), PinQuery::new_pin(pin), [&](db::Db& db, const PinCheck& check) {
      return staff_create(db, name, kRoleCashier, check);
    });
    return made ? made->name : made.error().chain();
  }

  // The members each verification of a PIN was made against, in order, from now on.
  std::vector<std::int64_t>& count_verifications() {
    set_pin_verify_hook_for_testing([this](std::int64_t member) { verified_against.push_back(member); });
    return verified_against;
  }
  std::string approval_fails() { return meta_get(*store.lock(), pin_lane_approval().fails_key).value_or("0"); }

  testing::CheapPinHashing cheap;
  testing::TestStore store;
  std::vector<std::int64_t> verified_against;
};

TEST_F(PinCheckTest, ThePinIsVerifiedWhileTheLockIsFreeAndTheResultIsUsedUnderIt) {
  for (int i = 0; i < 6; ++i) add("Kasiyer " + std::to_string(i), std::to_string(1000 + i));
  int verified = 0;
  bool free_while_verifying = false;
  set_pin_check_hook_for_testing([&] {
    ++verified;
    free_while_verifying = lock_is_free(store.shared());
  });

  EXPECT_EQ(create("Yeni", "1003"), kPinTaken);
  EXPECT_EQ(create("Yeni", "2000"), "Yeni");
  EXPECT_EQ(verified, 2);
  EXPECT_TRUE(free_while_verifying);
  auto db = store.lock();
  EXPECT_TRUE(pin_hash_verify(testing::stored_pin_hash(*db, 7), "", "2000"));
}

TEST_F(PinCheckTest, AChangeOfTheStoredPinsMeanwhileRepeatsTheCheck) {
  add("Ali", "1111");
  int verified = 0;
  // While the first check runs unlocked, another till creates a member with the same PIN.
  set_pin_check_hook_for_testing([&] {
    if (++verified == 1) add("Cem", "4321");
  });
  EXPECT_EQ(create("Deniz", "4321"), kPinTaken);
  EXPECT_EQ(verified, 2);
  EXPECT_EQ(staff_active_count(*store.lock()).value(), 2);
}

TEST_F(PinCheckTest, AStaleCheckIsAnsweredFromTheRowsAsTheyAreNow) {
  std::int64_t ali = add("Ali", "1111");
  std::int64_t cem = add("Cem", "2222");
  struct Case {
    const char* name;
    std::string pin;
    std::function<void(db::Db&)> change;
    std::optional<std::int64_t> before, after;
  };
  const Case cases[] = {
      {"a member with the PIN arrives", "3333",
       [](db::Db& db) { testing::insert_staff_row(db, "Ece", kRoleCashier, pin_hash_new("3333").value()); },
       std::nullopt, 3},
      {"the matched member is deactivated", "1111", [&](db::Db& db) { ASSERT_TRUE(staff_set_active(db, ali, false)); },
       ali, std::nullopt},
      {"the matched member's PIN is reset", "2222", [&](db::Db& db) { ASSERT_TRUE(staff_reset_pin(db, cem, "5555")); },
       cem, std::nullopt},
      {"the salt is replaced", "5555", [](db::Db& db) { ASSERT_TRUE(meta_set(db, "staff_pin_salt", "yeni")); }, cem,
       cem},
  };
  for (const auto& c : cases) {
    PinCheck check = checked(PinQuery::approval(c.pin));
    EXPECT_EQ(check.match, c.before) << c.name;
    auto db = store.lock();
    c.change(*db);
    EXPECT_FALSE(pin_check_current(*db, check)) << c.name;
    EXPECT_EQ(pin_check_match(*db, check).value(), c.after) << c.name;
  }
}

TEST_F(PinCheckTest, AnOlderDigestIsReplacedByTheHashMadeOutsideTheLock) {
  {
    auto db = store.lock();
    ASSERT_TRUE(meta_set(*db, "staff_pin_salt", "eski-tuz"));
    testing::insert_staff_row(*db, "Ali", kRoleManager, pin_legacy_digest("eski-tuz", "4821"));
  }
  PinCheck check = checked(PinQuery::login(1, "4821"));
  ASSERT_EQ(check.match, 1);
  ASSERT_TRUE(check.fresh_hash.has_value());
  std::string fresh = check.fresh_hash->value();
  auto db = store.lock();
  ASSERT_TRUE(pin_check_current(*db, check));
  EXPECT_EQ(staff_login(*db, check).value().name, "Ali");
  EXPECT_EQ(testing::stored_pin_hash(*db, 1), fresh);
}

TEST_F(PinCheckTest, UnderTheWrongPinLockThePinIsNotExamined) {
  std::int64_t ali = add("Ali", "1111", kRoleManager);
  {
    auto db = store.lock();
    for (const PinLane& lane : {pin_lane_login(*db, ali), pin_lane_approval()}) {
      for (int i = 0; i < 5; ++i) (void)pin_throttle_wrong(*db, lane, "PIN hatalı");
    }
  }
  for (PinQuery query : {PinQuery::login(ali, "1111"), PinQuery::approval("1111")}) {
    PinCheck check = checked(query);
    EXPECT_TRUE(check.throttle_on);
    EXPECT_FALSE(check.verified);
    EXPECT_FALSE(check.match.has_value());
    EXPECT_TRUE(pin_check_current(*store.lock(), check));
  }
  auto login = with_pin_check(store.shared(), PinQuery::login(ali, "1111"),
                              [](db::Db& db, const PinCheck& check) { return staff_login(db, check); });
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().chain(), "POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn bekleyin");
}

TEST_F(PinCheckTest, NoPinMeansOneHoldAndNoVerification) {
  add("Ali", "1111", kRoleManager);
  int verified = 0;
  set_pin_check_hook_for_testing([&] { ++verified; });
  auto approval = with_pin_check(store.shared(), PinQuery::approval(std::nullopt),
                                 [](db::Db& db, const PinCheck& check) { return ensure_manager_approval(db, check); });
  ASSERT_FALSE(approval);
  EXPECT_EQ(approval.error().chain(), "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");
  EXPECT_EQ(verified, 0);
}

TEST_F(PinCheckTest, APinIsVerifiedAgainstEveryCandidateWhicheverMemberItBelongsTo) {
  // The first manager has the lowest id, as on every till: a search that stopped at a match answered the
  // manager's PIN soonest.
  std::int64_t first = add("Mert", "9999", kRoleManager);
  std::int64_t ayse = add("Ayşe", "1111");
  std::int64_t last = add("Selin", "7777", kRoleManager);
  {
    auto db = store.lock();
    testing::insert_staff_row(*db, "Eski", kRoleCashier, pin_legacy_digest(staff_pin_salt_get(*db).value(), "5555"));
  }
  const std::vector<std::int64_t> everyone{first, ayse, last, 4};
  auto& seen = count_verifications();
  const struct {
    const char* pin;
    std::optional<std::int64_t> match;
  } cases[] = {{"9999", first}, {"1111", ayse}, {"7777", last}, {"5555", 4}, {"0000", std::nullopt}};
  for (const auto& c : cases) {
    seen.clear();
    PinCheck check = checked(PinQuery::approval(c.pin));
    EXPECT_EQ(check.match, c.match) << c.pin;
    EXPECT_EQ(seen, everyone) << c.pin;
    // With an older digest among the candidates, every check hashes anew, matched or not.
    EXPECT_TRUE(check.fresh_hash.has_value()) << c.pin;
    // The slow path under the lock, after the stored PINs changed, verifies the same way.
    seen.clear();
    EXPECT_EQ(pin_check_match(*store.lock(), PinCheck::unverified(PinQuery::approval(c.pin))).value(), c.match);
    EXPECT_EQ(seen, everyone) << c.pin;
  }
}

// A member whose PIN has been tagged costs nothing beyond a constant-time tag comparison: a check verifies one
// Argon2 hash for all of them (the tag's match, or a stand-in) and one for each member not tagged yet, whichever
// PIN was typed. A tag is made when a PIN is set or matches; one that no longer fits its hash or key is passed
// over and that member verified as before.
TEST_F(PinCheckTest, TaggedMembersCostOneVerificationTogetherWhicheverPinIsTyped) {
  for (int i = 0; i < 12; ++i) ASSERT_EQ(create(fmt::format("K{}", i), std::to_string(1000 + i)), fmt::format("K{}", i));
  std::int64_t old = add("Eski", "5555");  // stored before tags: none until its PIN is typed
  auto& seen = count_verifications();
  auto verifications = [&](const char* pin, std::optional<std::int64_t> match) {
    seen.clear();
    PinCheck check = checked(PinQuery::approval(pin));
    EXPECT_EQ(check.match, match) << pin;
    return seen.size();
  };
  const struct {
    const char* pin;
    std::optional<std::int64_t> match;
  } cases[] = {{"1000", 1}, {"1011", 12}, {"5555", old}, {"0000", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(verifications(c.pin, c.match), 2u) << c.pin;

  // The older member logs in: from then on one verification serves the whole crew, and a new member too.
  ASSERT_TRUE(with_pin_check(store.shared(), PinQuery::login(old, "5555"),
                             [](db::Db& db, const PinCheck& check) { return staff_login(db, check); }));
  for (const auto& c : cases) EXPECT_EQ(verifications(c.pin, c.match), 1u) << c.pin;
  seen.clear();
  EXPECT_EQ(create("Yeni", "2000"), "Yeni");
  EXPECT_EQ(seen.size(), 1u);

  // A hash written behind its tag's back leaves the tag unused: that member is verified itself.
  ASSERT_TRUE(store.lock()->run("UPDATE staff SET pin_hash = ?1 WHERE id = 2", pin_hash_new("4444").value()));
  EXPECT_EQ(verifications("4444", 2), 2u);
  EXPECT_EQ(verifications("1001", std::nullopt), 2u);
  // Under another key no tag counts, and every member is verified until its PIN is typed again.
  pin_tag_key_install(std::string_view("an entirely different pin tag key"));
  EXPECT_EQ(verifications("1005", 6), 14u);
}

TEST_F(PinCheckTest, APinIsVerifiedOnlyWhereTheWorkComesToItAndThenCounted) {
  add("Mert", "9999", kRoleManager);
  std::int64_t ayse = add("Ayşe", "1111");
  ASSERT_TRUE(staff_login(*store.lock(), ayse, "1111"));
  auto& seen = count_verifications();
  int runs = 0;
  // Work as the stores do it: its refusals, the approval, then its writes; `refuse` refuses first.
  auto work = [&](bool refuse, std::string_view pin) -> Result<std::string> {
    return with_pin_check(
        store.shared(), PinQuery::approval(pin), [&](db::Db& db, const PinCheck& check) -> Result<std::string> {
          ++runs;
          if (refuse) return fail("adisyon bulunamadı: 42");
          auto approver = TRY(ensure_manager_approval(db, check));
          auto tx = TRY(db.begin());
          TRY(
              db.run("INSERT INTO meta(key, value) VALUES('iz', 'bir') ON CONFLICT(key) DO UPDATE SET value = "
                     "value || ' bir'"));
          TRY(tx.commit());
          return fmt::format("onaylayan {}", approver.value_or(0));
        });
  };
  auto answer = [](const Result<std::string>& r) { return r ? *r : r.error().chain(); };

  // Refused for another reason: no PIN is looked at, right or wrong, and nothing is counted.
  for (const char* pin : {"9999", "4321"}) {
    seen.clear();
    runs = 0;
    EXPECT_EQ(answer(work(true, pin)), "adisyon bulunamadı: 42") << pin;
    EXPECT_TRUE(seen.empty()) << pin;
    EXPECT_EQ(runs, 1) << pin;
    EXPECT_EQ(approval_fails(), "0") << pin;
  }
  // Needed: verified against both members and counted; the work's writes land once, after the approval.
  seen.clear();
  EXPECT_EQ(answer(work(false, "4321")), "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(approval_fails(), "1");
  EXPECT_FALSE(meta_get(*store.lock(), "iz").has_value());
  seen.clear();
  runs = 0;
  EXPECT_EQ(answer(work(false, "9999")), "onaylayan 1");
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(approval_fails(), "0");
  EXPECT_EQ(meta_get(*store.lock(), "iz"), "bir");
}

TEST_F(PinCheckTest, OfTwoPinsOnlyThoseTheWorkAsksForAreVerified) {
  add("Mert", "9999", kRoleManager);
  add("Ayşe", "1111");
  auto& seen = count_verifications();
  // A handover's incoming cashier is looked at first; the approval is asked only when the count differs.
  auto handover = [&](std::string_view incoming, std::string_view approver, bool differs) {
    return with_pin_checks(
        store.shared(), PinQuery::approval(incoming), PinQuery::approval(approver),
        [](db::Db&) -> Status { return {}; },
        [&](db::Db& db, const PinCheck& in, const PinCheck& ok) -> Result<std::string> {
          auto member = TRY(staff_find_by_pin(db, in));
          if (!member) return fail("devralan PIN'i hatalı");
          if (!differs) return fmt::format("devralan {}", member->name);
          StaffMember manager = TRY(staff_verify_manager_pin(db, ok));
          return fmt::format("devralan {}, onaylayan {}", member->name, manager.name);
        });
  };
  auto answer = [](const Result<std::string>& r) { return r ? *r : r.error().chain(); };
  EXPECT_EQ(answer(handover("1111", "4321", false)), "devralan Ayşe");
  EXPECT_EQ(seen.size(), 2u);
  seen.clear();
  EXPECT_EQ(answer(handover("1111", "9999", true)), "devralan Ayşe, onaylayan Mert");
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace morvika::pos
