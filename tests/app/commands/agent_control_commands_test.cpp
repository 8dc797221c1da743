/*
 * Seeds jobs, log lines and counters directly on the agent or the shared log ring, then calls the
 * agent commands by name and compares their JSON answers. The command fixture's value, call and
 * error helpers carry each request, so what is checked is the answer as a caller gets it. Times
 * come from one fixed instant, which lets timestamps be compared as plain text. The status test
 * also checks what pausing, resuming and restarting do to the agent itself.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "logging/ring.hpp"
#include "support/fake_token_store.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

using namespace std::chrono_literals;

class ControlCommands : public testing::CommandFixture {
 protected:
  testing::ScopedTokenStore tokens;

  // Ids grow with arrival, so the highest id is the newest job. Each job is added before it is
  // marked, because mark_printed refers to it by id.
  void add_jobs(int count) {
    for (int id = 1; id <= count; ++id) {
      agent::RecentJob job;
      job.id = id;
      job.type = "order";
      job.target = "kitchen";
      job.received_at = testing::test_instant() + std::chrono::milliseconds(250);
      ctx.agent->recent_jobs().add(job);
      ctx.agent->recent_jobs().mark_printed(id, 12, "fis " + std::to_string(id), std::nullopt);
    }
  }
  std::vector<std::int64_t> job_ids(Json args) {
    std::vector<std::int64_t> ids;
    for (const auto& j : value("get_recent_jobs", std::move(args))) ids.push_back(j["id"]);
    return ids;
  }
};

TEST_F(ControlCommands, RecentJobsNewestFirstUpToTheLimit) {
  add_jobs(120);  // the ring keeps the newest 100
  // Counts down from the last id added: newest(2) is {120, 119} and newest(0) is empty.
  auto newest = [](int n) {
    std::vector<std::int64_t> ids;
    for (int id = 120; id > 120 - n; --id) ids.push_back(id);
    return ids;
  };
  // An absent limit and a null one both mean 50, while 0 is a valid request for nothing. A limit
  // of 1000 is answered with what the ring still holds, ids 120 down to 21.
  EXPECT_EQ(job_ids(Json::object()), newest(50));
  EXPECT_EQ(job_ids(Json{{"limit", nullptr}}), newest(50));
  EXPECT_EQ(job_ids(Json{{"limit", 0}}), newest(0));
  EXPECT_EQ(job_ids(Json{{"limit", 1000}}), newest(100));
  // The bounds named are those of an unsigned 64-bit number: -1 is refused instead of wrapping
  // round to a huge limit.
  EXPECT_EQ(error("get_recent_jobs", Json{{"limit", -1}}),
            "`get_recent_jobs` komutunun `limit` değeri geçersiz: 0 ile 18446744073709551615 arasında bir tam sayı "
            "bekleniyordu, tam sayı -1 geldi");
  EXPECT_EQ(error("get_recent_jobs", Json{{"limit", 2.5}}),
            "`get_recent_jobs` komutunun `limit` değeri geçersiz: tam sayı bekleniyordu, ondalık sayı 2.5 geldi");

  Json printed = value("get_recent_jobs", Json{{"limit", 1}}).at(0);
  // Pins the number of fields, so one added to the answer fails here even when the values checked
  // below stay right.
  EXPECT_EQ(printed.size(), 9u);
  EXPECT_EQ(printed["status"], "printed");
  EXPECT_EQ(printed["duration_ms"], 12);
  EXPECT_EQ(printed["preview"], "fis 120");
  EXPECT_EQ(printed["received_at"], "2025-03-07T11:05:00.250Z");

  agent::RecentJob printing;
  printing.id = 121;
  printing.type = "order";
  printing.target = "bar";
  printing.status = agent::RecentJobStatus::printing;
  printing.received_at = testing::test_instant();
  ctx.agent->recent_jobs().add(printing);
  // Compared as raw text to fix the key order and to show that values not known yet are sent as
  // null, not left out. This job arrived on a whole second, so its time has no fraction, unlike
  // the .250 above.
  EXPECT_EQ(call("get_recent_jobs", Json{{"limit", 1}}),
            R"([{"id":121,"type":"order","target":"bar","status":"printing","error":null,)"
            R"("received_at":"2025-03-07T11:05:00Z","completed_at":null,"duration_ms":null,"preview":null}])");
}

TEST_F(ControlCommands, RecentLogsDefaultTo200AndStopAtTheRing) {
  // The log buffer is shared by the whole process, so one published earlier is reused and only a
  // missing one is created.
  if (!log::recent_log_buffer()) log::publish_recent_log_buffer(std::make_shared<log::LogRing>());
  auto ring = log::recent_log_buffer();
  for (int i = 0; i < 600; ++i) ring->push({"info", "satir " + std::to_string(i), testing::test_instant()});
  Json all = value("get_recent_logs", Json::object());
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front()["message"], "satir 400");
  EXPECT_EQ(all.back()["message"], "satir 599");
  Json most = value("get_recent_logs", Json{{"limit", 5000}});
  ASSERT_EQ(most.size(), 500u);
  EXPECT_EQ(most.front()["message"], "satir 100");
}

TEST_F(ControlCommands, StatusStatsPauseResumeAndRestart) {
  EXPECT_EQ(call("get_status"),
            R"({"state":{"state":"stopped"},"api_connected":false,"last_poll_at":null,"last_poll_error":null,)"
            R"("printer_ready":null,"last_printer_error":null,"has_config":false})");
  EXPECT_EQ(call("get_stats"),
            R"({"jobs_printed_today":0,"jobs_failed_today":0,"jobs_printed_total":0,"jobs_failed_total":0,)"
            R"("agent_started_at":null})");

  testing::ScopedClock clock(testing::test_instant());
  ctx.agent->counters().set_started_at(testing::test_instant());
  ctx.agent->counters().count_printed();
  ctx.agent->counters().count_failed();
  clock.advance(24h);  // past midnight: nothing resets
  EXPECT_EQ(call("get_stats"),
            R"({"jobs_printed_today":1,"jobs_failed_today":1,"jobs_printed_total":1,"jobs_failed_total":1,)"
            R"("agent_started_at":"2025-03-07T11:05:00Z"})");

  // Without a configuration too; twice is no different.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(call("pause_agent"), "null");
  // The pause is stamped with the scoped clock, which the 24 hours added above moved to 8 March.
  EXPECT_EQ(Json::parse(call("get_status"))["state"],
            Json::parse(R"({"state":"paused","since":"2025-03-08T11:05:00Z"})"));
  EXPECT_TRUE(ctx.agent->control().paused());
  EXPECT_EQ(call("resume_agent"), "null");
  EXPECT_EQ(Json::parse(call("get_status"))["state"]["state"], "running");
  EXPECT_FALSE(ctx.agent->control().paused());

  config::Config c = default_agent_config();
  c.dry_run = false;
  c.printers = {{"bar", std::nullopt, true, {"dryrun", std::nullopt, 9100, std::nullopt, std::nullopt}}};
  ctx.agent->replace_config(c);
  // The test print is what puts the bar printer into the cache; without it the check after the
  // restart would prove nothing.
  ASSERT_EQ(call("test_print_target", Json{{"target", "bar"}}), "null");
  ASSERT_TRUE(ctx.agent->printer_cache().holds("bar"));
  // Read before the restart, which empties the printer cache but leaves this number as it was.
  std::uint64_t generation = ctx.agent->restart_generation();
  EXPECT_EQ(call("restart_agent"), "null");
  EXPECT_FALSE(ctx.agent->printer_cache().holds("bar"));
  EXPECT_EQ(ctx.agent->restart_generation(), generation);
}

}  // namespace
}  // namespace morvika::app
