#include <gtest/gtest.h>

#include "core/pos/sync/sync_fixture.hpp"
#include "pos/sync/steps/steps.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

class StaffReconcile : public testing::SyncFixture {
 protected:
  std::int64_t member(std::string_view name, std::string_view role, std::optional<std::int64_t> cloud_id,
                      bool active = true) {
    auto db = store.lock();
    std::int64_t id = testing::insert_staff_row(*db, name, role, "$argon2id$x", active);
    EXPECT_TRUE(db->run("UPDATE staff SET cloud_user_id = ?2 WHERE id = ?1", id, cloud_id));
    return id;
  }
  std::string active_members() {
    auto db = store.lock();
    return db
        ->query_value<std::string>(
            "SELECT group_concat(name, ',') FROM (SELECT name FROM staff "
            "WHERE is_active = 1 ORDER BY id)")
        .value()
        .value_or("");
  }
};

TEST_F(StaffReconcile, LocksOnlyLinkedMembersTheCloudNoLongerHasActive) {
  member("Müdür", "yonetici", 14);           // the last active manager: refused, not counted
  member("Ayşe", "kasiyer", 11);             // listed inactive
  member("Mehmet", "kasiyer", 12);           // listed inactive, then active: the later entry counts
  member("Yerel", "kasiyer", std::nullopt);  // not linked
  member("Eski", "kasiyer", 15, false);      // inactive already
  member("Gitti", "kasiyer", 16);            // no longer listed
  cloud.on("GET", "/api/v1/pos/staff",
           CannedResponse{200, R"({"staff":[{"id":11,"is_active":false},{"id":12,"is_active":false},)"
                               R"({"id":12,"is_active":true},{"id":15,"is_active":true}]})"});
  EXPECT_EQ(step_outcome(staff_reconcile_step()), "ok");
  EXPECT_EQ(active_members(), "Müdür,Mehmet,Yerel");
  EXPECT_EQ(meta("last_staff_reconcile_locked"), "2");

  // Nothing more to lock: the count of the last reconcile that locked someone stays.
  EXPECT_EQ(step_outcome(staff_reconcile_step()), "ok");
  EXPECT_EQ(meta("last_staff_reconcile_locked"), "2");
}

TEST_F(StaffReconcile, AMissingListChangesNothingAndAFailureIsTheStepsError) {
  member("Ayşe", "kasiyer", 11);
  EXPECT_EQ(step_outcome(staff_reconcile_step()), "ok");  // 404: an older cloud
  cloud.on("GET", "/api/v1/pos/staff", CannedResponse{500, ""});
  EXPECT_EQ(step_outcome(staff_reconcile_step()), "error: staff sync hatasi: HTTP 500");
  EXPECT_EQ(active_members(), "Ayşe");
  EXPECT_EQ(meta("last_staff_reconcile_locked"), "(none)");
}

// A staff list from wherever a redirect leads is not the tenant's: taken, an empty one would lock every linked
// cashier out. The redirect off the cloud's origin fails the step before that host is asked; one within the
// origin is followed.
TEST_F(StaffReconcile, AListFromAnotherHostLocksNobody) {
  member("Müdür", "yonetici", 101);
  member("Ayşe", "kasiyer", 102);
  testing::FakeCloud elsewhere;  // same host, another port
  elsewhere.on("GET", "/api/v1/pos/staff", CannedResponse{200, R"({"data":{"staff":[]}})"});
  cloud.redirect("GET", "/api/v1/pos/staff", elsewhere, 307);
  EXPECT_EQ(step_outcome(staff_reconcile_step()),
            "error: bulut okuma isteğini başka bir adrese yönlendirdi (HTTP 307)");
  EXPECT_EQ(active_members(), "Müdür,Ayşe");
  EXPECT_TRUE(elsewhere.requests().empty());

  cloud.on("GET", "/api/v1/pos/staff", CannedResponse{302, "", "text/plain", {{"Location", "/api/v1/pos/personel"}}});
  cloud.on("GET", "/api/v1/pos/personel", CannedResponse{200, R"({"data":{"staff":[{"id":101,"is_active":true}]}})"});
  EXPECT_EQ(step_outcome(staff_reconcile_step()), "ok");
  EXPECT_EQ(active_members(), "Müdür");
}

}  // namespace
}  // namespace morvika::pos
