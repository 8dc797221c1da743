/*
 * Runs the staff sales, audit report and audit log commands by name through the command fixture
 * and compares their answers with exact JSON or error text. Rows go straight into the store by
 * SQL, so a test can choose the day, status and staff member of an order without ringing up a
 * sale. The clock is pinned, and a test moves it before asking what "today" is; zones are swapped
 * by scoped objects that last until their block ends.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "pos/store/meta.hpp"
#include "support/scoped_tz.hpp"
#include "support/staff_fixture.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

class StaffReportCommands : public testing::CommandFixture {
 protected:
  std::int64_t create(std::string name, std::string pin, std::string role) {
    // The id comes out of the answer, since login and the SQL rows below need the number the store
    // gave.
    return value("pos_staff_create", Json{{"name", name}, {"pin", pin}, {"role", role}})["id"].get<std::int64_t>();
  }
  void login(std::int64_t id, std::string pin) { value("pos_staff_login", Json{{"staffId", id}, {"pin", pin}}); }

  testing::CheapPinHashing cheap;
  testing::ScopedClock clock{testing::test_instant()};
};

// Without a day and none open: today in the tenant's zone, whatever zone the computer is set to. At 21:30 UTC on 14
// December a till on UTC is still on the 14th while its sales are filed under the 15th in Istanbul.
TEST_F(StaffReportCommands, SalesWithoutADayAreTodaysInTheTenantsZone) {
  // 21:20 UTC is 00:20 on the 15th in Istanbul, which is why day says the 15th while created_at
  // says the 14th. No staff_id is given, so the sale is reported under "Damgasız".
  ASSERT_TRUE(
      lock()->run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, total, "
                  "created_at, day, queue_no) VALUES(0, 0, 1, 'A-1', 42.5, '2026-12-14T21:20:00+00:00', "
                  "'2026-12-15', 1)"));
  clock.set(parse_rfc3339("2026-12-14T21:30:00Z").value());
  const std::string sale = R"([{"staff_id":null,"name":"Damgasız","order_count":1,"revenue":42.5}])";
  // POSIX zone strings have the sign reversed: "<+03>-3" is three hours ahead of UTC. The same
  // answer is wanted under both, with day absent or null.
  for (const char* machine : {"UTC0", "<+03>-3"}) {
    testing::ScopedTz tz(machine);
    testing::ScopedTenantZone tenant;
    EXPECT_EQ(call("pos_staff_sales"), sale) << machine;
    EXPECT_EQ(call("pos_staff_sales", Json{{"day", nullptr}}), sale) << machine;
  }
  // A tenant to the west is still on the 14th.
  testing::ScopedTenantZone west("America/New_York");
  EXPECT_EQ(call("pos_staff_sales"), "[]");
  EXPECT_EQ(call("pos_staff_sales", Json{{"day", "2026-12-15"}}), sale);
  EXPECT_EQ(call("pos_staff_sales", Json{{"day", "1999-01-01"}}), "[]");
}

// A day opened in the evening and still open past midnight is "today" until it is closed, as for the day
// report and the staff audit.
TEST_F(StaffReportCommands, SalesWithoutADayAreTheOpenBusinessDays) {
  testing::ScopedTenantZone tenant;
  // Opened at 18:00 Istanbul time on the 14th with no closing time. At 21:30 UTC the local
  // calendar already says the 15th, so finding the order filed under the 14th proves the open day
  // wins.
  ASSERT_TRUE(lock()->run("INSERT INTO day_sessions(z_no, opened_at) VALUES(1, '2026-12-14T15:00:00+00:00')"));
  ASSERT_TRUE(
      lock()->run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, total, "
                  "created_at, day, queue_no) VALUES(0, 0, 1, 'A-1', 10, '2026-12-14T21:10:00+00:00', "
                  "'2026-12-14', 1)"));
  clock.set(parse_rfc3339("2026-12-14T21:30:00Z").value());
  EXPECT_EQ(call("pos_staff_sales"), R"([{"staff_id":null,"name":"Damgasız","order_count":1,"revenue":10.0}])");
}

TEST_F(StaffReportCommands, TheAuditReportNeedsAManagerAndTheReportsCapability) {
  // The first manager is created with nobody logged in; the cashier is created after that
  // manager's login. Locking then ends the session, so the first report call is refused for want
  // of a login.
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  std::int64_t ali = create("Ali", "1111", "kasiyer");
  value("pos_staff_lock");
  ASSERT_TRUE(
      lock()->run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, total, "
                  "created_at, day, staff_id, status) VALUES(1, 1, 1, 'A-1', 40, '2025-03-07T11:00:00+00:00', "
                  "'2025-03-07', ?1, 'void')",
                  ali));
  EXPECT_EQ(error("pos_staff_audit_report"), "önce yönetici PIN'i ile giriş yapın");
  login(ali, "1111");
  EXPECT_EQ(error("pos_staff_audit_report"), "bu işlem için yönetici yetkisi gerekir");
  login(mert, "9999");
  // The voided 40 is counted in void_total and stays out of sales_total.
  EXPECT_EQ(call("pos_staff_audit_report"),
            R"([{"staff_id":2,"staff_name":"Ali","void_count":1,"void_total":40.0,"comp_count":0,"comp_total":0.0,)"
            R"("discount_total":0.0,"sales_total":0.0}])");
  // Mert is still logged in as manager here, so this refusal comes from the capability alone.
  ASSERT_TRUE(pos::meta_set(*lock(), "cap_reports", "0"));
  EXPECT_EQ(error("pos_staff_audit_report"), "Bu işlem için yetkiniz yok (rapor kapalı)");
}

TEST_F(StaffReportCommands, TheAuditListShowsAsManyEntriesAsTheHeldLimit) {
  // 600 rows exceed the largest page of 500, so the upper bound shows. They share one created_at,
  // so the time alone can't put x600, the last one inserted, first.
  ASSERT_TRUE(lock()->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO pos_audit_log(action, created_at) SELECT 'x' || i, '2025-03-07T10:00:00+00:00' FROM n"));
  struct Case {
    Json args;
    std::size_t entries;
  };
  // Absent and null both mean 100, while 0 is raised to 1 and 1000 is lowered to 500.
  for (const auto& c : std::vector<Case>{{Json::object(), 100},
                                         {Json{{"limit", nullptr}}, 100},
                                         {Json{{"limit", 0}}, 1},
                                         {Json{{"limit", 7}}, 7},
                                         {Json{{"limit", 1000}}, 500}}) {
    Json rows = value("pos_audit_log_list", c.args);
    ASSERT_EQ(rows.size(), c.entries) << c.args;
    EXPECT_EQ(rows[0]["action"], "x600") << c.args;
  }
}

}  // namespace
}  // namespace morvika::app
