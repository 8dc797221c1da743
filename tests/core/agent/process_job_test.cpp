/*
 * Runs jobs one at a time through process_job and checks the traces they leave: bytes at the
 * printer, the acknowledgement, sink events, the list of recent jobs, counters, status and
 * print-log rows. make_job() builds a job, and run() prepares the fake server for its
 * acknowledgement before handing it over. Printers are TCP listeners, closed ports or
 * FlakyPrinters, whose factory has to be installed with use_printers() before the job runs. The
 * agent is kept between runs within a test, so later assertions also count the earlier jobs.
 */
#include "agent/process_job.hpp"

#include <gtest/gtest.h>

#include "core/agent/agent_fixture.hpp"
#include "fakes/tcp_printer.hpp"
#include "pos/store/print_log.hpp"
#include "printer/render.hpp"

namespace morvika::agent {
namespace {

using testing::closed_port;
using testing::millis;
using testing::PrintAck;
using testing::TcpPrinterListener;

// The payload depends on neither id nor target, so tests can call this again with other values to
// render the output they expect.
Job make_job(std::int64_t id, std::string target, std::string type = "order") {
  Job j;
  j.id = id;
  j.type = std::move(type);
  j.target = std::move(target);
  j.payload.kind = "order_ticket";
  j.payload.items.push_back({.qty = 2, .name = "Adana Kebap"});
  return j;
}

// A transport whose writes fail while `failures` lasts, each with `error`.
struct FlakyPrinters {
  // Kept apart from the transports, so the counts and the remaining failures survive when a
  // transport is dropped and a new one is built.
  struct Shared {
    std::mutex mutex;
    int builds = 0;
    int writes = 0;
    int failures = 0;
    std::string error = "yazici yazma hatasi";
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  printer::PrinterFactory factory() {
    // The lambda takes its own shared pointer, so the factory and its printers stay valid without
    // the FlakyPrinters object.
    auto s = shared;
    return [s](const config::PrinterConfig&) -> Result<std::unique_ptr<printer::Printer>> {
      struct Flaky final : printer::Printer {
        std::shared_ptr<Shared> s;
        Status write(std::span<const std::uint8_t>) override {
          std::lock_guard lock(s->mutex);
          // Counts attempts, so failed writes are included.
          ++s->writes;
          if (s->failures > 0) {
            // Each failure uses up one from the budget: with 2 set, the first two writes fail and
            // the third succeeds.
            --s->failures;
            return fail(s->error);
          }
          return {};
        }
        Status probe() override { return {}; }
        std::string_view kind() const override { return "network"; }
      };
      std::lock_guard lock(s->mutex);
      // Counts the calls to the factory, which tells a reused transport from a rebuilt one.
      ++s->builds;
      auto p = std::make_unique<Flaky>();
      p->s = s;
      return std::unique_ptr<printer::Printer>(std::move(p));
    };
  }
};

class ProcessJob : public testing::AgentFixture {
 protected:
  ProcessJob() { sleep.hold(false); }

  Status run(const config::Config& c, const Job& job) {
    // Has to come before process_job, which sends the acknowledgement before it returns.
    print.accept_ack(job.id);
    return process_job(ctx, {}, c, agent_http_client(c.api_base).value(), job);
  }
  // The factory is given to the agent's constructor, so the whole agent is replaced. The new one
  // needs the shared database again, and ctx must point to it, or jobs would still run on the old
  // agent. Status, counters and recent jobs start afresh, so call this before the first job.
  void use_printers(printer::PrinterFactory factory) {
    agent = std::make_shared<AgentHandle>(sink, std::move(factory));
    agent->set_shared_db(std::make_shared<db::SharedDb>(store.shared()));
    ctx.agent = agent;
  }
  // "label target" of every print-log row.
  std::vector<std::string> print_log() {
    std::vector<std::string> out;
    auto db = store.lock();
    // Rows come in the order of their ids, and a null target shows as "-", so a missing target can
    // be compared like any other text.
    auto st =
        db->query("SELECT label, COALESCE(target, '-') FROM print_log WHERE kind = 'agent_job' ORDER BY id").value();
    // step() gives false after the last row; a database error makes value() throw and so fails the
    // test.
    while (st.step().value()) {
      auto [label, target] = st.row<std::string, std::string>();
      out.push_back(label + " " + target);
    }
    return out;
  }
};

TEST_F(ProcessJob, AJobInThePrintLogIsOnlyAcknowledged) {
  TcpPrinterListener kitchen;
  // The row is written by hand, as if an earlier run had already printed job 5.
  record_agent_job(*agent, 5, "kitchen");
  ASSERT_TRUE(run(config_for({{"kitchen", kitchen.port()}}), make_job(5, "kitchen")).has_value());
  // The server is told "printed" although the printer is not touched this time: the listener below
  // accepts no connection.
  EXPECT_EQ(print.acks(), (std::vector<PrintAck>{{5, R"({"result":"printed"})"}}));
  EXPECT_EQ(sink->events(), std::vector<std::string>{"printed 5"});
  // Nothing was printed now, so the event carries a duration of 0.
  EXPECT_EQ(sink->printed_durations(), std::vector<std::uint64_t>{0});
  EXPECT_TRUE(agent->recent_jobs().entries().empty());
  EXPECT_EQ(agent->counters().get(), AgentStats{});
  EXPECT_EQ(print_log(), std::vector<std::string>{"job:5 kitchen"});
  EXPECT_EQ(kitchen.accepted(), 0u);
}

TEST_F(ProcessJob, AJobThatFailedBeforeIsPrintedAgain) {
  TcpPrinterListener kitchen;
  // Only an entry in the recent jobs says that job 6 failed. It has no print-log row, so it is not
  // taken as printed.
  RecentJob failed{.id = 6, .type = "order", .target = "kitchen", .status = RecentJobStatus::failed};
  agent->recent_jobs().add(failed);
  ASSERT_TRUE(run(config_for({{"kitchen", kitchen.port()}}), make_job(6, "kitchen")).has_value());
  auto printed = kitchen.connections(1);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], printer::render_escpos(make_job(6, "kitchen").payload, 48));
  EXPECT_EQ(sink->events(), (std::vector<std::string>{"received 6 order kitchen", "printed 6"}));
  auto entries = agent->recent_jobs().entries();
  // The new result is appended after the old one, and the failed entry keeps its status.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].status, RecentJobStatus::failed);
  EXPECT_EQ(entries[1].status, RecentJobStatus::printed);
  EXPECT_EQ(entries[1].preview, printer::render_text(make_job(6, "kitchen").payload, 48));
  EXPECT_EQ(agent->counters().get().jobs_printed_total, 1u);
  EXPECT_EQ(agent_status_get(*agent).printer_ready, true);
  EXPECT_EQ(print.acks(), (std::vector<PrintAck>{{6, R"({"result":"printed"})"}}));
  EXPECT_EQ(print_log(), std::vector<std::string>{"job:6 kitchen"});
}

TEST_F(ProcessJob, ATargetDifferingOnlyInCaseGoesToTheDefaultEntry) {
  TcpPrinterListener kitchen, bar;
  auto c = config_for({{"kitchen", kitchen.port()}, {"bar", bar.port()}});
  // Index 1 is "bar". Target names are compared with their case, so "KITCHEN" misses "kitchen" and
  // falls to this entry.
  c.printers[1].is_default = true;
  ASSERT_TRUE(run(c, make_job(7, "KITCHEN")).has_value());
  EXPECT_EQ(bar.connections(1).size(), 1u);
  EXPECT_EQ(kitchen.accepted(), 0u);
  // The row names the entry that printed, not the target the job asked for.
  EXPECT_EQ(print_log(), std::vector<std::string>{"job:7 bar"});
}

TEST_F(ProcessJob, NoPrinterForTheTargetFailsAfterThreeAttempts) {
  auto c = config_for();
  auto failed = run(c, make_job(8, "kitchen"));
  // The message names "default" although the job asked for "kitchen".
  constexpr std::string_view kError = "default hedefi icin yazici tanimlanmadi";
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().chain(), kError);
  // Three attempts have two pauses between them, 500 ms and then 1000 ms, with none after the
  // last.
  EXPECT_EQ(sleep.calls(), millis({500, 1000}));
  EXPECT_EQ(sink->events(), (std::vector<std::string>{"received 8 order kitchen", "failed 8 " + std::string(kError)}));
  // Doubled braces are how fmt writes a literal brace, so the text sent is plain JSON.
  EXPECT_EQ(print.acks(), (std::vector<PrintAck>{{8, fmt::format(R"({{"result":"error","error":"{}"}})", kError)}}));
  AgentStatus status = agent_status_get(*agent);
  EXPECT_EQ(status.printer_ready, false);
  EXPECT_EQ(status.last_printer_error, kError);
  EXPECT_EQ(agent->recent_jobs().entries().back().status, RecentJobStatus::failed);
  AgentStats stats = agent->counters().get();
  EXPECT_EQ(stats.jobs_failed_today, 1u);
  EXPECT_EQ(stats.jobs_failed_total, 1u);
  // A failed job gets no row, so the same job is not mistaken for a printed one if it comes again.
  EXPECT_TRUE(print_log().empty());
}

TEST_F(ProcessJob, ABroadcastNamesThePrinterItMissed) {
  TcpPrinterListener kitchen, grill;
  // Only "bar" is unreachable. One printer reached is enough for the job to count as printed.
  auto c = config_for({{"kitchen", kitchen.port()}, {"bar", closed_port()}, {"ocakbasi", grill.port()}});
  ASSERT_TRUE(run(c, make_job(9, "all")).has_value());
  EXPECT_EQ(kitchen.connections(1).size(), 1u);
  EXPECT_EQ(grill.connections(1).size(), 1u);
  const std::string partial = "kısmi-başarı: şu istasyonlara ulaşılamadı — bar";
  // The result is "printed" and yet carries an error text, which names the station that was
  // missed.
  EXPECT_EQ(print.acks(), (std::vector<PrintAck>{{9, fmt::format(R"({{"result":"printed","error":"{}"}})", partial)}}));
  EXPECT_EQ(agent->recent_jobs().entries().back().error, partial);
  EXPECT_EQ(agent->recent_jobs().entries().back().status, RecentJobStatus::printed);
  EXPECT_EQ(sink->events(), (std::vector<std::string>{"received 9 order all", "printed 9"}));
  EXPECT_EQ(print_log(), std::vector<std::string>{"job:9 all"});
  // One pair of pauses is recorded for the whole broadcast, not a pair for each of the three
  // printers.
  EXPECT_EQ(sleep.calls(), millis({500, 1000}));

  // Every printer missing: a failed job.
  auto none = config_for({{"bar", closed_port()}});
  auto failed = run(none, make_job(10, "all"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().chain(), "tum yazicilar baglanamadi");
  EXPECT_EQ(print.acks().back(), (PrintAck{10, R"({"result":"error","error":"tum yazicilar baglanamadi"})"}));
}

TEST_F(ProcessJob, DryRuns) {
  TcpPrinterListener kitchen;
  // The first case has no printer list and relies on the type of the single printer field, in
  // capitals. The second has a live listener, which must see no connection once the flag is on.
  struct Case {
    std::string name;
    config::Config config;
  } cases[] = {
      {"legacy dry-run printer in any case",
       [&] {
         auto c = config_for();
         c.printer.type = "DRY_RUN";
         return c;
       }()},
      {"dry run switched on",
       [&] {
         auto c = config_for({{"kitchen", kitchen.port()}});
         c.dry_run = true;
         return c;
       }()},
  };
  std::int64_t id = 20;
  for (const auto& c : cases) {
    // Raised before use, so the two cases run as jobs 21 and 22, the ids expected in the print log
    // below.
    ++id;
    ASSERT_TRUE(run(c.config, make_job(id, "kitchen")).has_value()) << c.name;
    EXPECT_EQ(print.acks().back(), (PrintAck{id, R"({"result":"printed"})"})) << c.name;
    EXPECT_EQ(agent->recent_jobs().entries().back().preview, printer::render_text(make_job(id, "x").payload, 48));
  }
  EXPECT_EQ(kitchen.accepted(), 0u);
  EXPECT_EQ(print_log(), (std::vector<std::string>{"job:21 kitchen", "job:22 kitchen"}));
  EXPECT_EQ(agent->counters().get().jobs_printed_today, 2u);
}

TEST_F(ProcessJob, TheThirdFailedWriteDropsTheTransport) {
  FlakyPrinters printers;
  use_printers(printers.factory());
  // The port is not dialled, since the flaky factory ignores the configuration it is given.
  auto c = config_for({{"kitchen", 9100}});

  // Two failures: the transport is kept for the third attempt, which prints.
  printers.shared->failures = 2;
  ASSERT_TRUE(run(c, make_job(30, "kitchen")).has_value());
  EXPECT_EQ(printers.shared->builds, 1);
  EXPECT_TRUE(agent->printer_cache().holds("kitchen"));

  // Three failures: dropped, and the job fails.
  printers.shared->failures = 3;
  ASSERT_FALSE(run(c, make_job(31, "kitchen")).has_value());
  // The drop comes with the third failed write; in the run above, two failures left the transport
  // in place.
  EXPECT_FALSE(agent->printer_cache().holds("kitchen"));
  EXPECT_EQ(agent_status_get(*agent).printer_ready, false);

  // The next job builds a fresh one, and the printer is ready again.
  ASSERT_TRUE(run(c, make_job(32, "kitchen")).has_value());
  EXPECT_EQ(printers.shared->builds, 2);
  // Job 30 takes three writes, two of them failing, job 31 takes three failing ones and job 32 a
  // single one: 3 + 3 + 1 = 7.
  EXPECT_EQ(printers.shared->writes, 7);
  AgentStatus status = agent_status_get(*agent);
  EXPECT_EQ(status.printer_ready, true);
  EXPECT_EQ(status.last_printer_error, std::nullopt);
  // Jobs 30 and 31 each paused twice; job 32 printed at its first attempt and added no pause.
  EXPECT_EQ(sleep.calls(), millis({500, 1000, 500, 1000}));
}

TEST_F(ProcessJob, ALongErrorIsCutForTheCloudOnly) {
  FlakyPrinters printers;
  printers.shared->failures = 3;
  std::string long_error;
  // This letter takes two bytes in UTF-8, so the text has 800 characters but 1600 bytes. That
  // tells a limit in characters from one in bytes.
  for (int i = 0; i < 800; ++i) long_error += "ş";
  printers.shared->error = long_error;
  use_printers(printers.factory());
  ASSERT_FALSE(run(config_for({{"kitchen", 9100}}), make_job(40, "kitchen")).has_value());
  std::string cut;
  // The acknowledgement keeps 500 whole characters, which are 1000 bytes. A cut at 500 bytes would
  // leave 250 letters.
  for (int i = 0; i < 500; ++i) cut += "ş";
  EXPECT_EQ(print.acks(), (std::vector<PrintAck>{{40, R"({"result":"error","error":")" + cut + R"("})"}}));
  // The local event, like the recent-jobs entry below, keeps all 800 characters.
  EXPECT_EQ(sink->events().back(), "failed 40 " + long_error);
  EXPECT_EQ(agent->recent_jobs().entries().back().error, long_error);
}

}  // namespace
}  // namespace morvika::agent
