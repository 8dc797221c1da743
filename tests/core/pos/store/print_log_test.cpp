/*
 * Exercises the print log against a real test store: attempts are written with print_log_insert,
 * then read back by plain SQL or through the two readers, one asking about a single job and one
 * listing recent jobs. The fixture first clears the tenant time zone and fixes the clock, so
 * timestamps and business days can be compared exactly. Dropping the table shows that both readers
 * give an empty answer instead of an error.
 */
#include "pos/store/print_log.hpp"

#include <gtest/gtest.h>

#include "pos/store/tenant_tz.hpp"
#include "support/log_capture.hpp"
#include "support/test_store.hpp"
#include "util/clock.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::ScopedLogCapture;
using testing::TestStore;

class PrintLog : public ::testing::Test {
 protected:
  void SetUp() override {
    tenant_tz_clear_for_testing();
    // 01:30 on 7 March in Istanbul, still the 6th in UTC.
    set_clock(std::make_shared<ManualClock>(*parse_rfc3339("2026-03-06T22:30:00Z")));
  }
  void TearDown() override { set_clock(nullptr); }
  db::Db& db() { return *guard_; }
  void sql(std::string_view text) { ASSERT_TRUE(db().exec(text)) << text; }
  void job(std::string_view label, bool ok = true, std::string_view kind = "agent_job") {
    ASSERT_TRUE(print_log_insert(db(), kind, label, ok, std::nullopt, "mutfak"));
  }

  TestStore store_;
  // Declared after store_, so it is destroyed first and releases the lock while the store still
  // exists.
  db::SharedDb::Guard guard_ = store_.lock();
};

TEST_F(PrintLog, AttemptIsFiledUnderTheCurrentBusinessDay) {
  // No day is open yet, so the day comes from the local date, 2026-03-07, while created_at stays
  // in UTC on the 6th.
  ASSERT_TRUE(print_log_insert(db(), "order_ticket", "POS-0042", false, "yazici yanit vermiyor", "bar"));
  // A day opened yesterday and still open keeps stamping its own date.
  sql("INSERT INTO day_sessions(z_no, opened_at) VALUES(1, '2026-03-05T08:00:00+00:00')");
  ASSERT_TRUE(print_log_insert(db(), "bill", std::nullopt, true, std::nullopt, std::nullopt));

  auto st = db().query("SELECT kind, label, ok, error, created_at, day, target FROM print_log ORDER BY id").value();
  using Row = std::tuple<std::string, std::optional<std::string>, int, std::optional<std::string>, std::string,
                         std::string, std::optional<std::string>>;
  std::vector<Row> rows;
  while (st.step().value()) {
    rows.push_back(st.row<std::string, std::optional<std::string>, int, std::optional<std::string>, std::string,
                          std::string, std::optional<std::string>>());
  }
  EXPECT_EQ(
      rows,
      (std::vector<Row>{
          {"order_ticket", "POS-0042", 0, "yazici yanit vermiyor", "2026-03-06T22:30:00+00:00", "2026-03-07", "bar"},
          {"bill", std::nullopt, 1, std::nullopt, "2026-03-06T22:30:00+00:00", "2026-03-05", std::nullopt},
      }));
}

TEST_F(PrintLog, OnlyASuccessfulAgentJobCountsAsPrinted) {
  job("job:17", false);
  job("job:18", true, "order_ticket");
  EXPECT_FALSE(print_log_job_printed(db(), 17));
  EXPECT_FALSE(print_log_job_printed(db(), 18));
  job("job:17");
  job("job:17");
  EXPECT_TRUE(print_log_job_printed(db(), 17));
  // Job 1 must not match as a prefix of the logged "job:17".
  EXPECT_FALSE(print_log_job_printed(db(), 1));

  sql("DROP TABLE print_log");
  EXPECT_FALSE(print_log_job_printed(db(), 17));
}

TEST_F(PrintLog, RecentJobsAreTheNewestHundredReadableIds) {
  for (int i = 1; i <= 150; ++i) job(fmt::format("job:{}", i));
  EXPECT_EQ(print_log_recent_jobs(db()).size(), 100u);
  EXPECT_EQ(print_log_recent_jobs(db()).front(), 150);
  // Of ids 1 to 150 the newest hundred run from 150 down to 51.
  EXPECT_EQ(print_log_recent_jobs(db()).back(), 51);

  sql("DELETE FROM print_log");
  job("job:5");
  job("job:");
  job("job:abc");
  job("job:-3");
  job("job:+4");
  job("job: 6");
  job("Job:7");
  job("job:8", false);
  job("job:9", true, "order_ticket");
  ASSERT_TRUE(print_log_insert(db(), "agent_job", std::nullopt, true, std::nullopt, std::nullopt));
  // Newest first: "job:+4" reads as 4 and "job:-3" as -3. Labels with no number, letters, a space
  // before the digits or a capital J drop out, as do failed, NULL-labelled and other-kind rows.
  EXPECT_EQ(print_log_recent_jobs(db()), (std::vector<std::int64_t>{4, -3, 5}));
}

TEST_F(PrintLog, UnreadableLogGivesAnEmptyListAndAWarning) {
  sql("DROP TABLE print_log");
  ScopedLogCapture logs;
  EXPECT_TRUE(print_log_recent_jobs(db()).empty());
  EXPECT_EQ(logs.messages(log::Level::warn), std::vector<std::string>{"print_log okunamadi: no such table: print_log"});
}

}  // namespace
}  // namespace morvika::pos
