/*
 * Drives the till's permission guards against a real test store and compares each result as text.
 * The fixture holds the store's lock, a settable clock and cheap hash costs for the whole of a
 * test; tests then add members, log them in through staff_login, and change meta or staff rows
 * directly to reach a given state. Guards take the logged-in member from that stored state, so a
 * login or setting must be written before the guard is called. Approval guards have three
 * outcomes: pass without a PIN, approval by a manager's id, or an error text.
 */
#include "pos/staff/staff_guards.hpp"

#include <gtest/gtest.h>

#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// The answer when approval is needed and no PIN came with the call. A PIN that came but was wrong
// gets the WRONG_PIN text instead.
constexpr std::string_view kApprovalRequired = "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli";

// Flattens a guard's result to one string, so that a failed expectation prints the whole error
// chain. An approval guard returns an optional id: empty reads "pass", and 2 reads "approved by
// 2".
template <class T>
std::string outcome(const Result<T>& r) {
  if (!r) return r.error().chain();
  // The branch not taken is discarded at compile time, so the double dereference need not compile
  // for guards whose result holds no optional id.
  if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    return *r ? "approved by " + std::to_string(**r) : "pass";
  } else {
    return "pass";
  }
}

// Members are built in declaration order: hash costs and clock are in place before the store is
// created, and the guard comes last because it is taken from the store. Destruction runs
// backwards, so the lock is released before the store goes.
class StaffGuards : public ::testing::Test {
 protected:
  std::int64_t add(std::string_view name, std::string_view role, std::string_view pin) {
    return testing::insert_staff_row(*db, name, role, pin_hash_new(pin).value());
  }
  // A failed ASSERT leaves this helper but not the test that called it, so a refused login shows
  // up here first and the test's later expectations then fail as well.
  void log_in(std::int64_t id, std::string_view pin) { ASSERT_TRUE(staff_login(*db, id, pin)); }
  void set(std::string_view key, std::string_view value) { ASSERT_TRUE(meta_set(*db, key, value)); }
  // The id is bound as ?1, so the statement passed in has to use that placeholder.
  void sql(std::string_view text, std::int64_t id) { ASSERT_TRUE(db->run(text, id)); }

  testing::CheapPinHashing cheap;
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  // Held until the test ends. Helpers and tests work through this one guard and do not lock the
  // store again.
  db::SharedDb::Guard db = store.lock();
};

// The values stored here would refuse if members counted: 500.00 is above both the void threshold
// of 10 and Eda's complimentary limit of 100 cents, and she is recorded as logged in. The guards
// pass because no row in staff is active.
TEST_F(StaffGuards, WithNoActiveMemberEveryGuardPasses) {
  // A deactivated member does not switch the PIN system on.
  std::int64_t eda = testing::insert_staff_row(*db, "Eda", kRoleCashier, "x", false);
  set("void_alert_threshold", "10");
  set("active_staff_id", std::to_string(eda));
  sql("UPDATE staff SET comp_limit_cents = 100, can_void = 1 WHERE id = ?1", eda);
  EXPECT_EQ(outcome(ensure_cashier_logged_in(*db)), "pass");
  EXPECT_EQ(outcome(ensure_manager(*db)), "pass");
  EXPECT_EQ(outcome(ensure_manager_approval(*db, std::nullopt)), "pass");
  EXPECT_EQ(outcome(ensure_void_permission(*db)), "pass");
  EXPECT_EQ(outcome(ensure_void_threshold_approval(*db, std::nullopt, 500.0)), "pass");
  ASSERT_TRUE(db->run("DELETE FROM meta WHERE key = 'active_staff_id'"));
  EXPECT_EQ(outcome(ensure_comp_within_limit(*db, std::nullopt, 500.0)), "pass");

  // Only the device's void capability still applies.
  set("cap_void", "0");
  EXPECT_EQ(outcome(ensure_void_permission(*db)), "Bu işlem için yetkiniz yok (iade/iptal kapalı)");
}

// The two guards word a missing login differently, and the manager guard also tells "nobody is
// logged in" from "the one logged in is no manager". The order matters: each login replaces the
// one before it.
TEST_F(StaffGuards, LoginAndManagerGuardsOnceMembersExist) {
  std::int64_t ali = add("Ali", kRoleCashier, "1111");
  std::int64_t mert = add("Mert", kRoleManager, "9999");
  EXPECT_EQ(outcome(ensure_cashier_logged_in(*db)),
            "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");
  EXPECT_EQ(outcome(ensure_manager(*db)), "önce yönetici PIN'i ile giriş yapın");
  log_in(ali, "1111");
  EXPECT_EQ(outcome(ensure_cashier_logged_in(*db)), "pass");
  EXPECT_EQ(outcome(ensure_manager(*db)), "bu işlem için yönetici yetkisi gerekir");
  log_in(mert, "9999");
  // A manager's login never grows too old for the manager guard itself.
  clock.advance(hours(30));
  EXPECT_EQ(outcome(ensure_manager(*db)), "pass");
}

// The login's age is compared strictly with eight hours: at 7:59:59 it still approves, and one
// second later, at exactly 8:00:00, it no longer does.
TEST_F(StaffGuards, AManagerApprovesByBeingLoggedInForLessThanEightHours) {
  std::int64_t mert = add("Mert", kRoleManager, "9999");
  log_in(mert, "9999");
  clock.advance(hours(7) + minutes(59) + seconds(59));
  EXPECT_TRUE(manager_login_fresh(*db));
  // A fresh manager login gives "pass" with no approver id. The id is returned when a PIN did the
  // approving, as below once the login is too old.
  EXPECT_EQ(outcome(ensure_manager_approval(*db, std::nullopt)), "pass");
  clock.advance(seconds(1));
  EXPECT_FALSE(manager_login_fresh(*db));
  EXPECT_EQ(outcome(ensure_manager_approval(*db, std::nullopt)), kApprovalRequired);
  EXPECT_EQ(outcome(ensure_manager_approval(*db, "9999")), "approved by " + std::to_string(mert));

  // A login time in the future, or one that cannot be read, is not fresh.
  set("active_staff_since", "2025-03-07T12:00:00+00:00");
  // The clock stands at 19:05 by now, where a login at 12:00 would be 7 h 5 min old and still
  // fresh. Setting it back to 11:05 puts that login 55 minutes in the future.
  clock.set(testing::test_instant());
  EXPECT_FALSE(manager_login_fresh(*db));
  set("active_staff_since", "dün");
  EXPECT_FALSE(manager_login_fresh(*db));
}

TEST_F(StaffGuards, ACashiersOwnPinIsAWrongApproverPin) {
  std::int64_t ali = add("Ali", kRoleCashier, "1111");
  add("Mert", kRoleManager, "9999");
  log_in(ali, "1111");
  // Asking without a PIN counts as no attempt: after this call and the wrong PIN below, the
  // failure count is 1, not 2.
  EXPECT_EQ(outcome(ensure_manager_approval(*db, std::nullopt)), kApprovalRequired);
  EXPECT_EQ(outcome(ensure_manager_approval(*db, "1111")), "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(meta_get(*db, "staff_approval_fails"), "1");
}

// The permission has three states: NULL means not set and passes, 0 refuses, and a nonzero value
// such as 7 reads as true. A manager whose can_void is 0 is refused like a cashier.
TEST_F(StaffGuards, VoidPermissionRestrictsOnlyAnExplicitZeroWhateverTheRole) {
  std::int64_t ali = add("Ali", kRoleCashier, "1111");
  std::int64_t mert = add("Mert", kRoleManager, "9999");
  log_in(ali, "1111");
  EXPECT_EQ(staff_permission_flag(*db, "void").value(), std::nullopt);
  EXPECT_EQ(outcome(ensure_void_permission(*db)), "pass");
  sql("UPDATE staff SET can_void = 0 WHERE id = ?1", ali);
  EXPECT_EQ(outcome(ensure_void_permission(*db)),
            "Bu işlem için kasiyer izniniz kapalı (iade/iptal) — yönetici gerekli");

  sql("UPDATE staff SET can_void = 0, can_reports = 7 WHERE id = ?1", mert);
  log_in(mert, "9999");
  EXPECT_EQ(outcome(ensure_void_permission(*db)),
            "Bu işlem için kasiyer izniniz kapalı (iade/iptal) — yönetici gerekli");
  EXPECT_EQ(staff_permission_flag(*db, "reports").value(), true);
  // Never set for Mert, so it reads as no value rather than as false; a caller must keep the two
  // apart.
  EXPECT_EQ(staff_permission_flag(*db, "close_day").value(), std::nullopt);
  EXPECT_EQ(staff_permission_flag(*db, "discount").value(), std::nullopt);
}

TEST_F(StaffGuards, AnUnreadablePermissionRefusesInsteadOfPassing) {
  std::int64_t ali = add("Ali", kRoleCashier, "1111");
  log_in(ali, "1111");
  // With the column renamed, the query itself fails. The guard hands that error on under its own
  // prefix, because taking it for "not set" would let the void through.
  ASSERT_TRUE(db->exec("ALTER TABLE staff RENAME COLUMN can_void TO can_void_hidden"));
  auto flag = staff_permission_flag(*db, "void");
  ASSERT_FALSE(flag);
  EXPECT_EQ(outcome(ensure_void_permission(*db)), "kasiyer izni okunamadı: no such column: can_void");
}

TEST_F(StaffGuards, VoidThresholdNeedsApprovalOnlyStrictlyAboveIt) {
  std::int64_t mert = add("Mert", kRoleManager, "9999");
  struct Case {
    std::string threshold;
    double amount;
    std::string_view expected;
  } cases[] = {
      {"100", 100.00, "pass"},
      {"100", -100.00, "pass"},
      {"100", 100.01, kApprovalRequired},
      {"100", -100.01, kApprovalRequired},
      {"0", 5000.0, "pass"},
      {"-5", 5000.0, "pass"},
  };
  for (const auto& c : cases) {
    set("void_alert_threshold", c.threshold);
    EXPECT_EQ(outcome(ensure_void_threshold_approval(*db, std::nullopt, c.amount)), c.expected)
        << c.threshold << " / " << c.amount;
  }
  set("void_alert_threshold", "100");
  EXPECT_EQ(outcome(ensure_void_threshold_approval(*db, "9999", 100.01)), "approved by " + std::to_string(mert));
}

TEST_F(StaffGuards, AVoidThresholdThatCannotBeReadRefuses) {
  set("void_alert_threshold", "100");
  // No member exists in this test, yet the failed read still refuses an amount as small as 5.00. A
  // missing PIN system therefore does not hide a store that cannot be read.
  ASSERT_TRUE(db->exec("ALTER TABLE meta RENAME TO meta_hidden"));
  EXPECT_EQ(outcome(ensure_void_threshold_approval(*db, std::nullopt, 5.0)), "no such table: meta");
  ASSERT_TRUE(db->exec("ALTER TABLE meta_hidden RENAME TO meta"));
  set("void_alert_threshold", "elli");
  EXPECT_EQ(outcome(ensure_void_threshold_approval(*db, std::nullopt, 5000.0)), "pass") << "no number, no threshold";
}

// The limit is stored in cents and the amount arrives in lira. Against 5000 cents, 50.004 passes
// because it is 5000 cents once rounded, while 50.01 is 5001 and needs a manager.
TEST_F(StaffGuards, ComplimentaryLimitOfTheLoggedInMember) {
  std::int64_t ali = add("Ali", kRoleCashier, "1111");
  std::int64_t mert = add("Mert", kRoleManager, "9999");
  log_in(ali, "1111");
  EXPECT_EQ(outcome(ensure_comp_within_limit(*db, std::nullopt, 1e6)), "pass");  // no limit set
  sql("UPDATE staff SET comp_limit_cents = 5000 WHERE id = ?1", ali);
  EXPECT_EQ(outcome(ensure_comp_within_limit(*db, std::nullopt, 50.00)), "pass");
  EXPECT_EQ(outcome(ensure_comp_within_limit(*db, std::nullopt, 50.004)), "pass");
  EXPECT_EQ(outcome(ensure_comp_within_limit(*db, std::nullopt, 50.01)),
            "POS_ERR:COMP_LIMIT_EXCEEDED:İkram limitiniz 50.00 TL — 50.01 TL için yönetici onayı gerekli");
  // Above the limit the guard takes the same route as other approvals: a manager's PIN returns
  // that manager's id, and the cashier's own PIN counts as wrong.
  EXPECT_EQ(outcome(ensure_comp_within_limit(*db, "9999", 50.01)), "approved by " + std::to_string(mert));
  EXPECT_EQ(outcome(ensure_comp_within_limit(*db, "1111", 50.01)), "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
}

}  // namespace
}  // namespace morvika::pos
