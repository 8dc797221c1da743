#include <gtest/gtest.h>

#include "core/pos/sync/sync_fixture.hpp"
#include "pos/sync/steps/steps.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

class TablesPull : public testing::SyncFixture {
 protected:
  std::string pull(std::string body, int status = 200) {
    cloud.on("GET", "/api/v1/pos/tables", CannedResponse{status, std::move(body)});
    return step_outcome(tables_pull_step());
  }
  // tenant|table_no|label|capacity|status|sort|updated|server_status|zone|online_paid|lock|lock_since
  std::string table(std::int64_t id) {
    auto db = store.lock();
    return db
        ->query_value<std::string>(
            "SELECT tenant_id || '|' || table_no || '|' || COALESCE(label, 'NULL') || '|' || capacity || '|' || status "
            "|| '|' || sort_order || '|' || updated_at || '|' || COALESCE(server_status, 'NULL') || '|' || "
            "COALESCE(zone, 'NULL') || '|' || online_paid || '|' || payment_lock || '|' || "
            "COALESCE(payment_lock_since, 'NULL') FROM tables WHERE id = ?1",
            id)
        .value()
        .value_or("(none)");
  }

  testing::ScopedClock clock{testing::test_instant()};
};

TEST_F(TablesPull, StoresTheCloudsTablesWithTheirDefaults) {
  EXPECT_EQ(pull(R"({"data":[{"id":7,"table_no":"12"},{"table_no":"kimliksiz"},)"
                 R"({"id":"8","tenant_id":2,"table_no":"B1","label":"Bahçe 1","capacity":"4","status":"reserved",)"
                 R"("sort_order":3,"zone":"Bahçe","online_paid":"12.5","payment_lock":1}]})"),
            "ok");
  EXPECT_EQ(table(7), "0|12|NULL|0|available|0|2025-03-07T11:05:00+00:00|available|NULL|0.0|0|NULL");
  EXPECT_EQ(table(8), "2|B1|Bahçe 1|4|reserved|3|2025-03-07T11:05:00+00:00|reserved|Bahçe|0.0|0|NULL");
  EXPECT_EQ(store.lock()->query_value<std::int64_t>("SELECT COUNT(*) FROM tables").value(), 2);
}

TEST_F(TablesPull, ALocalOpenCheckKeepsItsTableOccupiedAndTheLockStampLastsAsLongAsTheLock) {
  add_check();  // open, on table 3
  EXPECT_EQ(pull(R"([{"id":3,"table_no":"3","status":"available","online_paid":40.5,"payment_lock":true}])"), "ok");
  EXPECT_EQ(table(3), "0|3|NULL|0|occupied|0|2025-03-07T11:05:00+00:00|available|NULL|40.5|1|NULL");
  ASSERT_TRUE(store.lock()->exec("UPDATE tables SET payment_lock_since = '2025-03-07T11:00:00+00:00'"));
  EXPECT_EQ(pull(R"([{"id":3,"table_no":"3","payment_lock":true}])"), "ok");
  EXPECT_TRUE(table(3).ends_with("|1|2025-03-07T11:00:00+00:00")) << table(3);
  EXPECT_EQ(pull(R"([{"id":3,"table_no":"3","payment_lock":false}])"), "ok");
  EXPECT_TRUE(table(3).ends_with("|0|NULL")) << table(3);
}

// The money guests paid by QR for a check is that check's: a table whose open check the cloud knows by another
// id (a till restored to before the paying check came and went) keeps what it had; a check the cloud names, or
// one it does not know yet, takes it.
TEST_F(TablesPull, OnlineMoneyForAnotherCheckThanTheOneOpenOnTheTableIsNotItsMoney) {
  add_check(800);  // open on table 3, known to the cloud as 800
  EXPECT_EQ(pull(R"([{"id":3,"table_no":"3","online_paid":92,"session_id":801}])"), "ok");
  EXPECT_EQ(table(3), "0|3|NULL|0|occupied|0|2025-03-07T11:05:00+00:00|available|NULL|0.0|0|NULL");
  EXPECT_EQ(pull(R"([{"id":3,"table_no":"3","online_paid":30,"session_id":800}])"), "ok");
  EXPECT_EQ(table(3), "0|3|NULL|0|occupied|0|2025-03-07T11:05:00+00:00|available|NULL|30.0|0|NULL");
  ASSERT_TRUE(store.lock()->exec("UPDATE sessions SET server_id = NULL"));
  EXPECT_EQ(pull(R"([{"id":3,"table_no":"3","online_paid":35,"session_id":802}])"), "ok");
  EXPECT_EQ(table(3), "0|3|NULL|0|occupied|0|2025-03-07T11:05:00+00:00|available|NULL|35.0|0|NULL");
}

// A check merged into another here pays with that one: what the cloud, not yet told of the merge, still counts
// for it on its old table is not for the next guests there.
TEST_F(TablesPull, OnlineMoneyOfACheckMergedHereIsNotItsOldTablesMoney) {
  add_check(800);
  ASSERT_TRUE(store.lock()->exec("UPDATE sessions SET status = 'merged' WHERE server_id = 800"));
  EXPECT_EQ(pull(R"([{"id":3,"table_no":"3","online_paid":196,"session_id":800}])"), "ok");
  EXPECT_TRUE(table(3).ends_with("|0.0|0|NULL")) << table(3);
  // Taken back by an unmerge, the check is the table's again and so is its money.
  ASSERT_TRUE(store.lock()->exec("UPDATE sessions SET status = 'open' WHERE server_id = 800"));
  EXPECT_EQ(pull(R"([{"id":3,"table_no":"3","online_paid":196,"session_id":800}])"), "ok");
  EXPECT_TRUE(table(3).ends_with("|196.0|0|NULL")) << table(3);
}

TEST_F(TablesPull, AnswersThatAreNotAListWriteNothing) {
  struct Case {
    int status;
    std::string body, outcome;
  } cases[] = {
      {200, R"({"data":{"id":7,"table_no":"12"}})", "ok"},
      {200, R"({"id":7,"table_no":"12"})", "ok"},
      {404, R"([{"id":7,"table_no":"12"}])", "ok"},
      {500, R"([{"id":7,"table_no":"12"}])", "error: masalar cekilemedi: HTTP 500"},
  };
  for (const auto& c : cases) EXPECT_EQ(pull(c.body, c.status), c.outcome) << c.body;
  EXPECT_EQ(table(7), "(none)");
  EXPECT_TRUE(pull("[bozuk").starts_with("error: "));
}

}  // namespace
}  // namespace morvika::pos
