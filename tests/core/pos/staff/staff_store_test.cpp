/*
 * Checks the staff table's reading side and the handling of stored PINs: listing and fetching
 * members, finding one by PIN, the shared salt, and moving older digests to Argon2. Members are
 * inserted directly with a chosen hash, then read through the store functions or logged in. The
 * salt lives in meta and is needed to verify older digests, so the tests follow closely when it is
 * created, kept or refused. Checking a PIN can therefore write: it may create the salt, and a
 * match on an older digest replaces that digest.
 */
#include "pos/staff/staff_store.hpp"

#include <gtest/gtest.h>

#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_session.hpp"
#include "pos/store/meta.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

class StaffStore : public ::testing::Test {
 protected:
  // Hashes at the cheap cost set by the fixture. Staff rows go in directly, so two members can be
  // given the same PIN.
  std::int64_t add(std::string_view name, std::string_view pin, bool active = true,
                   std::string_view role = kRoleCashier) {
    return testing::insert_staff_row(*db, name, role, pin_hash_new(pin).value(), active);
  }

  testing::CheapPinHashing cheap;
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

// Nobody having a PIN is an ordinary answer and gives an empty value, while asking for an id that
// does not exist is an error.
TEST_F(StaffStore, AnEmptyTableMeansNoPinSystem) {
  EXPECT_EQ(staff_active_count(*db).value(), 0);
  EXPECT_TRUE(staff_list(*db, true).value().empty());
  EXPECT_FALSE(staff_find_by_pin(*db, "1234").value().has_value());
  auto missing = staff_get(*db, 7);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain(), "kasiyer bulunamadı: 7");
}

// Ali would come first by name but is inactive, so he is missing from the short list and last in
// the full one.
TEST_F(StaffStore, ListsActiveMembersByNameOrEveryoneActiveFirst) {
  std::int64_t zeynep = add("Zeynep", "1111");
  std::int64_t ali = add("Ali", "2222", false);
  std::int64_t cem = add("Cem", "3333");
  std::int64_t sule = add("Şule", "4444");  // byte order: "Ş" comes after every ASCII letter
  auto ids = [](const std::vector<StaffMember>& ms) {
    std::vector<std::int64_t> out;
    for (const auto& m : ms) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(ids(staff_list(*db, false).value()), (std::vector<std::int64_t>{cem, zeynep, sule}));
  EXPECT_EQ(ids(staff_list(*db, true).value()), (std::vector<std::int64_t>{cem, zeynep, sule, ali}));
  EXPECT_EQ(staff_active_count(*db).value(), 3);
}

// The flags keep three states: 0 becomes false, a nonzero 5 becomes true, and the unset
// can_close_day stays null. The limit remains whole cents, while the percentage is a floating
// value and is written 15.0. The record carries no PIN hash.
TEST_F(StaffStore, MemberRecordReadsOverridesAndLimits) {
  std::int64_t id = add("Deniz", "1234", true, kRoleManager);
  ASSERT_TRUE(
      db->run("UPDATE staff SET can_void = 0, can_reports = 5, cloud_user_id = 42, comp_limit_cents = 5000, "
              "discount_max_pct = 15 WHERE id = ?1",
              id));
  EXPECT_EQ(to_text(write_record(staff_get(*db, id).value())),
            fmt::format(R"({{"id":{},"name":"Deniz","role":"yonetici","is_active":true,)"
                        R"("created_at":"2025-03-01T08:00:00+00:00","can_void":false,"can_reports":true,)"
                        R"("can_close_day":null,"cloud_user_id":42,"comp_limit_cents":5000,"discount_max_pct":15.0}})",
                        id));
}

// Ali and Cem share a PIN, so the lowest id decides. Excluding Ali finds Cem, which tells whether
// anyone else has that PIN. Eda is inactive, so her PIN matches nobody.
TEST_F(StaffStore, PinMatchTakesTheLowestActiveIdAndSkipsTheExcluded) {
  std::int64_t first = add("Ali", "1234");
  std::int64_t second = add("Cem", "1234");
  add("Eda", "5555", false);
  EXPECT_EQ(staff_pin_match(*db, "1234", std::nullopt).value(), first);
  EXPECT_EQ(staff_pin_match(*db, "1234", first).value(), second);
  EXPECT_EQ(staff_pin_match(*db, "5555", std::nullopt).value(), std::nullopt);
  EXPECT_EQ(staff_find_by_pin(*db, "1234").value()->id, first);
}

// Older digests are computed from the salt and the PIN together, so replacing a salt in use would
// leave every such PIN unable to match. That is why a failed read must not be treated as a missing
// salt.
TEST_F(StaffStore, TheSaltIsMadeOnceAndNeverReplaced) {
  add("Ali", "1234");
  EXPECT_FALSE(meta_get(*db, "staff_pin_salt"));
  // Made by the first PIN check even though every stored PIN is already Argon2.
  ASSERT_TRUE(staff_pin_match(*db, "0000", std::nullopt));
  std::string salt = meta_get(*db, "staff_pin_salt").value();
  // The length of a UUID in its usual text form.
  EXPECT_EQ(salt.size(), 36u);
  EXPECT_EQ(staff_pin_salt_get(*db).value(), salt);

  // An empty value counts as missing.
  ASSERT_TRUE(meta_set(*db, "staff_pin_salt", ""));
  std::string fresh = staff_pin_salt_get(*db).value();
  EXPECT_NE(fresh, "");
  // The replacement has to be saved as well as returned; otherwise the next call would make yet
  // another one.
  EXPECT_EQ(meta_get(*db, "staff_pin_salt"), fresh);

  // A salt that cannot be read fails the PIN check instead of being replaced.
  ASSERT_TRUE(db->exec("ALTER TABLE meta RENAME TO meta_hidden"));
  auto unreadable = staff_pin_match(*db, "1234", std::nullopt);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().chain(), "PIN tuzu okunamadı: no such table: meta");
  ASSERT_TRUE(db->exec("ALTER TABLE meta_hidden RENAME TO meta"));
  // The failed read has left the stored value untouched.
  EXPECT_EQ(meta_get(*db, "staff_pin_salt"), fresh);
}

TEST_F(StaffStore, AnOlderDigestLogsInOnceAndIsRewrittenAsArgon2) {
  ASSERT_TRUE(meta_set(*db, "staff_pin_salt", "eski-tuz"));
  // A digest as an older row holds it, made with the salt stored just above. Verification finds it
  // because both use the same salt.
  std::int64_t id = testing::insert_staff_row(*db, "Ali", kRoleCashier, pin_legacy_digest("eski-tuz", "4821"));
  EXPECT_EQ(staff_login(*db, id, "4821").value().id, id);
  std::string upgraded = testing::stored_pin_hash(*db, id);
  EXPECT_TRUE(upgraded.starts_with("$argon2id$"));
  // The next login verifies against the new value.
  EXPECT_TRUE(staff_login(*db, id, "4821"));
  // A new Argon2 hash has its own random salt and so differs even for the same PIN. An unchanged
  // string therefore shows that the second login rewrote nothing.
  EXPECT_EQ(testing::stored_pin_hash(*db, id), upgraded);
  EXPECT_EQ(meta_get(*db, "staff_pin_salt"), "eski-tuz");

  // A lookup by PIN upgrades the same way; an Argon2 value is left alone.
  std::int64_t other = testing::insert_staff_row(*db, "Cem", kRoleManager, pin_legacy_digest("eski-tuz", "7777"));
  EXPECT_EQ(staff_find_by_pin(*db, "7777").value()->id, other);
  EXPECT_TRUE(testing::stored_pin_hash(*db, other).starts_with("$argon2id$"));
  // Called directly on a value that is already Argon2, the rehash succeeds without changing it.
  ASSERT_TRUE(staff_pin_rehash(*db, id, "4821"));
  EXPECT_EQ(testing::stored_pin_hash(*db, id), upgraded);
}

// The value starts like an Argon2 string but cannot be parsed. It counts as a PIN that does not
// match, so one damaged row does not make the search over all members fail, and its owner gets the
// ordinary wrong-PIN answer.
TEST_F(StaffStore, AMalformedArgon2ValueNeverMatchesAndRaisesNothing) {
  std::int64_t id = testing::insert_staff_row(*db, "Ali", kRoleCashier, "$argon2id$bozuk");
  EXPECT_EQ(staff_pin_match(*db, "1234", std::nullopt).value(), std::nullopt);
  auto login = staff_login(*db, id, "1234");
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().chain(), "POS_ERR:WRONG_PIN:PIN hatalı");
}

}  // namespace
}  // namespace morvika::pos
