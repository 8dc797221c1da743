/*
 * Runs the agent's start, its two loops and the supervisor on real threads against a fake cloud,
 * fake printers and a sleep that the test controls. A test stores or saves a configuration, sets
 * the cloud's answers or queues jobs, starts what it needs, and then waits for a number of
 * requests, acknowledgements or sleeps. The length of a recorded sleep is the main evidence of
 * which way a round went, and a loop held in its sleep lets the test change answers between
 * rounds. Threads take a copy of the context, so a replaced agent or sleep must be put into it
 * before they start.
 */
#include "agent/agent_tasks.hpp"

#include <gtest/gtest.h>

#include <future>

#include "agent/poll_loop.hpp"
#include "config/paths.hpp"
#include "core/agent/agent_fixture.hpp"
#include "fakes/tcp_printer.hpp"
#include "pos/store/print_log.hpp"
#include "support/log_capture.hpp"

namespace morvika::agent {
namespace {

using testing::millis;
using testing::PrintAck;
using testing::TcpPrinterListener;

using namespace std::chrono_literals;

class AgentTasks : public testing::AgentFixture {
 protected:
  // The context is captured by value: a running loop keeps the agent and the sleep it was started
  // with, even if the test later puts others into `ctx`.
  std::jthread start_poll() {
    return std::jthread([c = ctx](std::stop_token stop) { poll_loop(c, stop); });
  }
  std::jthread start_heartbeat() {
    return std::jthread([c = ctx](std::stop_token stop) { heartbeat_loop(c, stop); });
  }
  // For conditions that are not offered as a wait by a fake. The condition is checked once more
  // after the limit, so a success at the last moment counts. A failed assertion here leaves only
  // this helper, not the calling test.
  void wait_until(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(done());
  }
};

TEST_F(AgentTasks, StartStates) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no config.json
    std::vector<std::string> events;
    std::string final_state;
    bool has_config;
  } cases[] = {
      {"no config.json", std::nullopt, {"status starting", "status stopped", "status stopped"}, "stopped", false},
      {"unreadable", "{bozuk", {"status starting", "status error", "status error"}, "error", false},
      {"paused",
       fmt::format(R"({{"api_base":"{}","printer":{{"type":"dry_run"}},"paused":true}})", print.base_url()),
       {"status starting", "status paused"},
       "paused",
       true},
      // The loops reach the cloud, which has no jobs: nothing more to tell the interface.
      {"ready",
       fmt::format(R"({{"api_base":"{}","printer":{{"type":"dry_run"}}}})", print.base_url()),
       {"status starting", "status running"},
       "running",
       true},
  };
  // Set for all cases, so that an error state can come only from the file and not from a missing
  // key.
  tokens->token = std::string(testing::kAgentToken);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new sink and agent, and the context must be pointed at them, or the start
    // would report to those of the previous case.
    sink = std::make_shared<testing::RecordingAgentSink>();
    agent = std::make_shared<AgentHandle>(sink);
    ctx.agent = agent;
    // The cases share one home, so whatever an earlier case left has to go first.
    std::filesystem::remove(config::config_file_path());
    if (c.file) testing::write_text(config::config_file_path(), *c.file);
    testing::ScopedLogCapture log;
    {
      // The call returns with the start finished, so the events can be compared without waiting.
      // The tasks live in an inner scope, which stops and joins the loops before the next case
      // replaces the agent.
      auto tasks = agent_start(ctx);
      EXPECT_EQ(tasks.size(), 2u);
      EXPECT_EQ(sink->events(), c.events);
      AgentStatus status = agent_status_get(*agent);
      EXPECT_EQ(agent_state_json(status.state)["state"], c.final_state);
      EXPECT_EQ(status.has_config, c.has_config);
      EXPECT_EQ(agent->control().paused(), c.final_state == "paused");
      EXPECT_TRUE(agent->counters().get().agent_started_at.has_value());
      if (c.final_state == "error") {
        auto& error = std::get<StateError>(status.state);
        EXPECT_EQ(error.message, "Config hatasi: config json parse hatasi: " + config::config_file_path().string());
        EXPECT_EQ(log.count_containing("config yukleme hatasi: config json parse hatasi: "), 1u);
      }
    }  // the loops stop here
  }
}

// From the moment the agent is launched until its start has read the configuration and the key, the status
// says it is starting: never the "stopped" of an agent not yet started, which a page reading it at once would
// show for a paired device while the start's thread waits for its turn. A command that waits for the start's
// read (a sync) finds the status saying what the read found.
TEST_F(AgentTasks, TheStatusSaysStartingFromTheLaunchUntilTheStartHasEnded) {
  ASSERT_TRUE(config::save_config_file(config_for()));
  tokens->token = std::string(testing::kAgentToken);
  // Keeps the start blocked in its key read, so "starting" is observed at a fixed point and not by
  // lucky timing.
  tokens->hold_loads();
  std::jthread started = start_print_agent(ctx);
  auto state = [this] { return agent_state_json(agent_status_get(*agent).state)["state"].get<std::string>(); };
  EXPECT_EQ(state(), "starting");
  // Reads the state on another thread as soon as the wait ends. If waiters were let go before the
  // status was updated, this would see "starting".
  auto after_the_read = std::async(std::launch::async, [&] {
    // The limit is far longer than the test takes, so true means that the configuration was
    // loaded.
    EXPECT_TRUE(agent->wait_config_loaded(std::chrono::minutes(10)));
    return state();
  });
  // Nothing else frees the start: asking for the result before this line would leave both threads
  // waiting.
  tokens->release_loads();
  EXPECT_EQ(after_the_read.get(), "running");
  auto events = sink->wait_for(2);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "status starting");
  EXPECT_EQ(events[1], "status running");
  EXPECT_EQ(agent_state_json(agent_status_get(*agent).state)["state"], "running");
}

// A paired device whose keyring is locked at start: it stays paired, its status says the key could not be
// read (whatever the loops do meanwhile), and nothing reaches the cloud without the token. Once a token is
// in hand the status is the agent's own again and the loops use it.
TEST_F(AgentTasks, AStoredTokenThatCannotBeReadKeepsTheDevicePairedAndTheLoopsWaiting) {
  config::Config saved = config_for();
  ASSERT_TRUE(config::save_config_file(saved));
  // Set after the save, so it is the start's read of the key that fails while the file itself is
  // fine.
  tokens->load_error = "anahtarlık kilitli";
  testing::ScopedLogCapture log;
  auto tasks = agent_start(ctx);
  AgentStatus status = agent_status_get(*agent);
  EXPECT_TRUE(status.has_config);
  ASSERT_TRUE(std::holds_alternative<StateError>(status.state));
  EXPECT_EQ(std::get<StateError>(status.state).message, "Cihaz anahtarı okunamadı: anahtarlık kilitli");
  EXPECT_EQ(sink->events().back(), "status error");
  EXPECT_EQ(log.count_containing("keyring token okunamadı: anahtarlık kilitli"), 1u);
  ASSERT_TRUE(agent->config().has_value());
  // The configuration is kept with an empty token, and that emptiness is what holds the loops
  // back.
  EXPECT_EQ(agent->config()->device_token, "");

  auto sleeps = sleep.wait_for(2);
  // Either loop may reach its sleep first, so the lengths are sorted before they are compared.
  std::ranges::sort(sleeps);
  EXPECT_EQ(sleeps, millis({2000, 5000}));
  agent_resume(*agent);  // a resume does not hide the missing key
  EXPECT_TRUE(std::holds_alternative<StateError>(agent_status_get(*agent).state));
  sleep.release_all();
  // Both loops were held in a sleep, so two more sleeps mean that each has gone round once more
  // after the resume. Only then does a count of zero requests say anything.
  sleep.wait_for(4);
  EXPECT_EQ(cloud.requests().size(), 0u);

  agent_set_config(*agent, saved);
  EXPECT_TRUE(std::holds_alternative<StateRunning>(agent_status_get(*agent).state));
  // Later sleeps must stop blocking before the parked ones are let go, or a loop could be caught
  // in its next sleep and the fetch would never come.
  sleep.hold(false);
  sleep.release_all();
  EXPECT_GE(print.wait_for_fetches(1), 1u);
  EXPECT_EQ(print.refused(), 0u);
}

TEST_F(AgentTasks, WithoutAConfigurationBothLoopsIdle) {
  auto tasks = agent_start(ctx);
  // Waiting for both sleeps first shows that each loop has finished a round; without it, zero
  // requests might only mean that the threads had not started.
  auto sleeps = sleep.wait_for(2);
  std::ranges::sort(sleeps);
  EXPECT_EQ(sleeps, millis({2000, 5000}));
  EXPECT_EQ(cloud.requests().size(), 0u);
}

TEST_F(AgentTasks, APausedConfigurationFetchesNothing) {
  auto c = config_for();
  c.paused = true;
  ASSERT_TRUE(config::save_config_file(c));
  auto tasks = agent_start(ctx);
  auto sleeps = sleep.wait_for(2);
  std::ranges::sort(sleeps);
  // A pause is looked at again after 500 ms, where a missing configuration gives 2000. The other
  // loop sleeps 5000 ms in both cases.
  EXPECT_EQ(sleeps, millis({500, 5000}));
  // The sum covers both kinds of request: a paused device sends no heartbeat either.
  EXPECT_EQ(print.fetches() + print.heartbeats(), 0u);
  EXPECT_TRUE(std::holds_alternative<StatePaused>(agent_status_get(*agent).state));
}

TEST_F(AgentTasks, PrintedJobsAreRememberedAcrossAStart) {
  {
    auto db = store.lock();
    // Ids 51 to 150 are the newest hundred. Job 51 sits right on the edge, so remembering one
    // entry fewer would print it a second time.
    for (int id = 1; id <= 150; ++id)
      ASSERT_TRUE(pos::print_log_insert(*db, "agent_job", fmt::format("job:{}", id), true, std::nullopt, "kitchen"));
  }
  TcpPrinterListener kitchen;
  ASSERT_TRUE(config::save_config_file(config_for({{"kitchen", kitchen.port()}})));
  print.queue_job(51, "kitchen");  // the oldest of the newest hundred

  auto tasks = agent_start(ctx);
  EXPECT_EQ(print.wait_for_acks(1), (std::vector<PrintAck>{{51, R"({"result":"printed"})"}}));
  auto ring = agent->recent_jobs().entries();
  ASSERT_EQ(ring.size(), 100u);
  EXPECT_EQ(ring.front().id, 150);
  EXPECT_EQ(ring.back().id, 51);
  for (const auto& j : ring) {
    EXPECT_EQ(j.type, "restored");
    // Restored entries do not take over the target of their row: the rows say "kitchen", the
    // entries say "all".
    EXPECT_EQ(j.target, "all");
    EXPECT_EQ(j.status, RecentJobStatus::printed);
  }
  // There is no "received" event for job 51: a remembered job is acknowledged and told as printed
  // without being taken up again.
  EXPECT_EQ(sink->wait_for(4),
            (std::vector<std::string>{"status starting", "status running", "status running", "printed 51"}));
  // Not even a connection was opened, which is the real proof that no second slip came out.
  EXPECT_EQ(kitchen.accepted(), 0u);
}

// Values outside 5000 to 300000 ms are pulled to the nearer bound: 1000 sleeps 5000, 600000 sleeps
// 300000, and 30000 is kept.
TEST_F(AgentTasks, HeartbeatIntervalIsKeptWithinBounds) {
  struct Case {
    std::uint64_t configured;
    long slept;
  } cases[] = {{1000, 5000}, {30000, 30000}, {600000, 300000}};
  for (const auto& c : cases) {
    // A new sleep starts with an empty record, and its function has to be handed to the context
    // again.
    sleep = testing::PacedSleep();
    ctx.sleep = sleep.fn();
    auto config = config_for();
    config.heartbeat_interval_ms = c.configured;
    agent_set_config(*agent, config);
    // The fake cloud counts across all cases, so only the difference is meaningful.
    std::size_t before = print.heartbeats();
    auto beat = start_heartbeat();
    EXPECT_EQ(sleep.wait_for(1), millis({c.slept})) << c.configured;
    // The heartbeat goes out before the sleep, so one recorded sleep stands for exactly one
    // heartbeat.
    EXPECT_EQ(print.heartbeats(), before + 1);
  }
  EXPECT_EQ(cloud.requests().back().body, "{}");
}

TEST_F(AgentTasks, ARefusedTokenParksBothLoopsUntilTheConfigurationChanges) {
  testing::ScopedLogCapture log;
  print.answer_jobs_with(401);
  print.answer_heartbeat_with(401);
  agent_set_config(*agent, config_for());
  auto poll = start_poll();
  auto beat = start_heartbeat();
  // One wait for each loop: at two, both have met their refusal and are parked.
  wait_until([&] { return agent->control().waits_started() >= 2; });
  AgentStatus status = agent_status_get(*agent);
  EXPECT_FALSE(status.api_connected);
  EXPECT_EQ(status.last_poll_error, std::string(kPoll401Text));
  // The configuration arriving starts the agent; the refusal is told with it running.
  EXPECT_EQ(sink->events(), (std::vector<std::string>{"status running", "status running"}));
  EXPECT_EQ(log.count_containing("otomatik-yazdirma poll 401 — restart sinyali bekleniyor (global durum degismedi)"),
            1u);
  EXPECT_EQ(log.count_containing("heartbeat 401 Unauthorized — restart sinyali bekleniyor"), 1u);

  // A bare restart signal: both look again and stay parked.
  agent->control().signal_restart();
  // Two waits from the first parking and one more for each loop that looked again make four.
  wait_until([&] { return agent->control().waits_started() >= 4; });
  EXPECT_EQ(print.fetches(), 1u);
  EXPECT_EQ(print.heartbeats(), 1u);
  // A parked loop waits for the restart signal and does not use the sleep, so nothing is recorded.
  EXPECT_TRUE(sleep.calls().empty());

  // A new configuration releases both at once.
  print.answer_jobs_with(0);
  // Both answers must be back to normal before the configuration is stored, because storing it
  // lets the loops go at once and another 401 would park them again.
  print.answer_heartbeat_with(0);
  agent_set_config(*agent, config_for());
  EXPECT_EQ(print.wait_for_fetches(2), 2u);
  EXPECT_EQ(print.wait_for_heartbeats(2), 2u);
  wait_until([&] { return agent_status_get(*agent).api_connected; });
  testing::expect_token_never_logged(log);
}

TEST_F(AgentTasks, FailedFetchesBackOffAndASuccessResetsIt) {
  testing::ScopedLogCapture log;
  print.answer_jobs_with(503);
  agent_set_config(*agent, config_for());
  const std::size_t told_before = sink->events().size();  // the configuration's own "running"
  auto poll = start_poll();
  // By the time sleep n is recorded the loop is held in it, so no fetch is under way and the
  // answer can be changed without a race.
  for (std::size_t n = 1; n <= 5; ++n) {
    sleep.wait_for(n);
    if (n == 5) print.answer_jobs_with(0);  // the sixth fetch succeeds
    sleep.release_all();
  }
  sleep.wait_for(6);
  // The sixth sleep follows the successful fetch. Failing again from here shows whether the delay
  // starts over.
  print.answer_jobs_with(503);
  sleep.release_all();
  // Five failures double the delay from 2000 up to a cap, 30000 where doubling would give 32000.
  // The success sleeps the normal 2000, and the next failure begins at 2000 again.
  EXPECT_EQ(sleep.wait_for(7), millis({2000, 4000, 8000, 16000, 30000, 2000, 2000}));
  EXPECT_EQ(agent_status_get(*agent).last_poll_error, "bulut sunucu hatası: HTTP 503") << "staff read Turkish";
  // Five failures before the success and one after it.
  EXPECT_EQ(log.count_containing("poll hata: Server(503)"), 6u);
  // Each failure tells the interface; the success with an empty list does not.
  EXPECT_EQ(sink->events().size() - told_before, 6u);
}

TEST_F(AgentTasks, OneRound) {
  struct Case {
    std::string name;
    std::function<void(config::Config&)> change;
    int answer;  // the job list's status (0: the list)
    // The configured interval is held between 500 and 3600000 ms: 100 sleeps 500, and 10000000
    // sleeps 3600000. A round that cannot build a client sleeps 5000 whatever the interval says.
    long slept;
    bool connected;
    std::optional<std::string> error;
    std::size_t events;
  } cases[] = {
      {"404 is an empty queue", [](config::Config&) {}, 404, 2000, true, std::nullopt, 0},
      {"short interval", [](config::Config& c) { c.poll_interval_ms = 100; }, 0, 500, true, std::nullopt, 0},
      {"long interval", [](config::Config& c) { c.poll_interval_ms = 10'000'000; }, 0, 3'600'000, true, std::nullopt,
       0},
      {"no client", [](config::Config& c) { c.api_base = "/"; }, 0, 5000, false, "api_base bos", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink = std::make_shared<testing::RecordingAgentSink>();
    agent = std::make_shared<AgentHandle>(sink);
    ctx.agent = agent;
    sleep = testing::PacedSleep();
    ctx.sleep = sleep.fn();
    auto config = config_for();
    c.change(config);
    agent_set_config(*agent, config);
    const std::size_t told_before = sink->events().size();  // the configuration's own "running"
    print.answer_jobs_with(c.answer);
    auto poll = start_poll();
    // The round's status is in place before the loop sleeps, so waiting for the first sleep makes
    // the checks below stable.
    EXPECT_EQ(sleep.wait_for(1), millis({c.slept}));
    AgentStatus status = agent_status_get(*agent);
    EXPECT_EQ(status.api_connected, c.connected);
    // The time of the last poll is set only by a round that reached the cloud.
    EXPECT_EQ(status.last_poll_at.has_value(), c.connected);
    EXPECT_EQ(status.last_poll_error, c.error);
    EXPECT_EQ(sink->events().size() - told_before, c.events);
  }
}

TEST_F(AgentTasks, APauseDuringTheFirstJobDropsTheRestOfTheList) {
  TcpPrinterListener kitchen;
  agent_set_config(*agent, config_for({{"kitchen", kitchen.port()}}));
  for (int id = 1; id <= 3; ++id) print.queue_job(id, "kitchen");
  // The hook runs while job 1 is being taken up, so the pause lands in the middle of a round that
  // already holds three jobs.
  sink->set_on_received([this](std::int64_t id) {
    if (id == 1) agent_pause(*agent);
  });
  auto poll = start_poll();
  // The round still ends with the normal 2000 ms.
  EXPECT_EQ(sleep.wait_for(1), millis({2000}));
  // Job 1 is finished and acknowledged in spite of the pause; jobs 2 and 3 get no acknowledgement
  // at all.
  EXPECT_EQ(print.acks(), (std::vector<PrintAck>{{1, R"({"result":"printed"})"}}));
  EXPECT_EQ(kitchen.connections(1).size(), 1u);
  EXPECT_EQ(kitchen.accepted(), 1u);
  EXPECT_EQ(sink->events(), (std::vector<std::string>{"status running", "status running", "received 1 order kitchen",
                                                      "status paused", "printed 1"}));
}

TEST_F(AgentTasks, BrokenElementsAreAcknowledgedAndAThrowingJobIsContained) {
  TcpPrinterListener kitchen;
  // The second argument replaces how printers are made: one address throws, while the others get a
  // real printer.
  agent = std::make_shared<AgentHandle>(
      sink, [](const config::PrinterConfig& c) -> Result<std::unique_ptr<printer::Printer>> {
        if (c.address == "patlak") throw std::runtime_error("beklenmedik durum");
        return printer::printer_from_config(c);
      });
  agent->set_shared_db(std::make_shared<db::SharedDb>(store.shared()));
  ctx.agent = agent;
  auto config = config_for({{"kitchen", kitchen.port()}, {"firin", 1}});
  // Entry 1 is "firin". Its port is never dialled, because making the printer throws first.
  config.printers[1].config.address = "patlak";
  agent_set_config(*agent, config);
  // The type is a number, so decoding fails, but the id can still be read from the text "77" and
  // the cloud gets an error for it.
  print.queue(R"({"id":"77","type":5,"target":"kitchen","payload":{}})", 77);
  // No id can be found in this element, so it is only logged and nothing is acknowledged.
  print.queue(R"([1,2])", std::nullopt);
  print.queue_job(78, "firin");
  print.queue_job(79, "kitchen");

  testing::ScopedLogCapture log;
  auto poll = start_poll();
  // Four elements give two acknowledgements: 77 as an error and 79 as printed. The element without
  // an id and the job that threw have none.
  auto acks = print.wait_for_acks(2);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(
      acks[0],
      (PrintAck{77, R"({"result":"error","error":"bozuk iş gövdesi: invalid type: integer `5`, expected a string"})"}));
  EXPECT_EQ(acks[1], (PrintAck{79, R"({"result":"printed"})"}));
  EXPECT_EQ(kitchen.connections(1).size(), 1u);
  // Lets the round end, so that its log lines are all written before they are counted.
  sleep.wait_for(1);
  EXPECT_EQ(log.count_containing("bozuk job govdesi — tek tek ack('error')"), 2u);
  EXPECT_EQ(log.count_containing("process_job PANIC — poll dongusu korunuyor"), 1u);
  // The printer lock came back from the throw: the job after it printed.
  EXPECT_EQ(agent->recent_jobs().entries().back().status, RecentJobStatus::printed);
  testing::expect_token_never_logged(log);
}

TEST_F(AgentTasks, TheSupervisorRestartsThePollLoop) {
  testing::ScopedLogCapture log;
  // Sleeps return at once but are still recorded, which keeps the restarts quick and their delays
  // checkable.
  sleep.hold(false);
  std::atomic<int> runs = 0;
  std::jthread supervisor([&](std::stop_token stop) {
    poll_supervisor(ctx, stop, [&](const AgentContext&, std::stop_token s) {
      // The first run throws, the second returns normally, and the third stays until it is asked
      // to stop.
      int run = ++runs;
      if (run == 1) throw std::runtime_error("dizin disi erisim");
      if (run == 2) return;
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      // The predicate is always false, so only the stop token can end this wait.
      cv.wait(lock, s, [] { return false; });
    });
  });
  wait_until([&] { return runs == 3; });
  supervisor.request_stop();
  supervisor.join();
  // Still three after the join: a run that ended because of the stop is not started again.
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(log.count_containing("poll task normal dondu — yeniden baslatiliyor"), 1u);
  EXPECT_EQ(log.count_containing("poll task PANIC — yeniden baslatiliyor: dizin disi erisim"), 1u);
  // A throw and a normal return are followed by the same 500 ms pause.
  EXPECT_EQ(sleep.calls(), millis({500, 500}));
}

}  // namespace
}  // namespace morvika::agent
