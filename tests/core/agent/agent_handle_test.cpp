/*
 * Checks what a single agent object holds and reports, with neither the poll nor the heartbeat
 * loop running: the configuration, the status, the restart generation, the pause choice, the
 * recent jobs and the print log row. Each case builds its own handle around a sink, a recording
 * one where the order of events matters and a null one elsewhere. Storing or clearing a
 * configuration goes through free functions that also move the status and raise the generation, so
 * later expectations build on the earlier calls of the same test. Cases that reach the
 * configuration or database path hold a temporary home for their whole duration.
 */
#include "agent/agent_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "config/paths.hpp"
#include "fakes/null_sink.hpp"
#include "fakes/recording_agent_sink.hpp"
#include "pos/store/print_log.hpp"
#include "pos/store/store.hpp"
#include "support/fake_token_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"
#include "util/timestamp.hpp"

namespace morvika::agent {
namespace {

using testing::RecordingAgentSink;

// The token and the base address are used as a pair further down: the pause test expects the saved
// token to be bound to exactly these two values, so changing one here breaks that expectation.
config::Config sample_config() {
  config::Config c;
  c.api_base = "https://bulut.example";
  c.device_token = "tok";
  c.printer = {"network", "10.0.0.5", 9100, std::nullopt, std::nullopt};
  c.printers = {config::PrinterEntry{"kitchen", "Mutfak", true, config::PrinterConfig{"network", "10.0.0.5"}}};
  return c;
}

// Leaves completion time, error, preview and duration alone, so the ring test can tell a marked
// entry from one that was only added.
RecentJob job(std::int64_t id) {
  RecentJob j;
  j.id = id;
  j.type = "order";
  j.target = "kitchen";
  j.status = RecentJobStatus::printing;
  j.received_at = now();
  return j;
}

TEST(AgentHandle, ConfigurationSlotHandsOutCopies) {
  AgentHandle agent(std::make_shared<testing::NullSink>());
  EXPECT_FALSE(agent_config_get(agent).has_value());

  config::Config c = sample_config();
  agent_set_config(agent, c);
  auto copy = agent_config_get(agent).value();
  EXPECT_EQ(copy, c);
  EXPECT_EQ(copy.device_token, "tok");
  // Changes an element inside the vector as well as a plain string, so a copy that still shared
  // its printer list with the slot would show up in the next read.
  copy.printers[0].config.address = "10.0.0.6";
  copy.api_base.clear();
  EXPECT_EQ(agent_config_get(agent).value(), c);
}

// The start task reads the configuration file while a command may store a newer configuration: the older
// read must not win.
TEST(AgentHandle, AConfigurationReadBeforeAStoredOneDoesNotReplaceIt) {
  AgentHandle agent(std::make_shared<testing::NullSink>());
  config::Config stale = sample_config();
  config::Config stored = sample_config();
  stored.printer = {"network", "127.0.0.1", 9101, std::nullopt, std::nullopt};

  // The counter is taken before the newer configuration is stored, as a task would do before
  // opening the file. The store moves the counter, so the comparison fails and the stale value is
  // dropped.
  const std::uint64_t seen = agent.config_changes();
  agent_set_config(agent, stored);
  EXPECT_FALSE(agent.replace_config_unless_changed(seen, stale));
  EXPECT_EQ(agent_config_get(agent).value(), stored);

  // With a fresh reading nothing has come in between, and the very same stale value is accepted:
  // the check is about order, not about content.
  const std::uint64_t now_seen = agent.config_changes();
  EXPECT_TRUE(agent.replace_config_unless_changed(now_seen, stale));
  EXPECT_EQ(agent_config_get(agent).value(), stale);
}

TEST(AgentHandle, SettingAndClearingTheConfigurationRaiseTheGeneration) {
  auto sink = std::make_shared<RecordingAgentSink>();
  AgentHandle agent(sink);
  // Read before the thread exists, so the spin below can end only once the thread has counted its
  // own wait. Clearing earlier could let the thread find generation 1 at once, and the wake-up
  // would go untested.
  std::uint64_t waits_before = agent.control().waits_started();
  // A parked task wakes on the change: the generation decides.
  std::jthread parked([&](std::stop_token stop) { agent.control().wait_restart_signal(stop, 0); });
  while (agent.control().waits_started() == waits_before) std::this_thread::yield();

  agent_clear_config(agent);  // nothing was loaded: still a new generation
  // No stop is requested here, so this join returns only if clearing the configuration woke the
  // waiter.
  parked.join();
  EXPECT_EQ(agent.restart_generation(), 1u);
  EXPECT_FALSE(agent_status_get(agent).has_config);

  // Each store or clear adds exactly one: the clear above gave 1, this store gives 2 and the last
  // clear gives 3.
  agent_set_config(agent, sample_config());
  EXPECT_TRUE(agent_status_get(agent).has_config);
  EXPECT_EQ(agent.restart_generation(), 2u);

  agent_clear_config(agent);
  EXPECT_FALSE(agent_config_get(agent).has_value());
  EXPECT_FALSE(agent_status_get(agent).has_config);
  EXPECT_EQ(agent.restart_generation(), 3u);
}

// A configuration arriving while the agent stands (paired at run time, or after a start that could not
// read the file) sets the state the loops now act on; one arriving while it runs or is paused leaves the
// state alone, and the configuration going stops it. The interface hears of every change of state only.
TEST(AgentHandle, TheStateFollowsAConfigurationThatArrivesOrGoes) {
  // An hour back, so that a state set afresh during the test carries a clearly later time than one
  // left alone.
  const SysTime earlier = now() - std::chrono::hours(1);
  struct Case {
    const char* what;
    AgentState before;
    // The pause flag lives in the control, apart from the state, so each case has to give both.
    bool paused_before;
    std::optional<bool> config_paused;  // none: the configuration is cleared
    std::string state_after;
    bool paused_after;
    std::vector<std::string> events;
  } cases[] = {
      {"paired after a start without one", StateStopped{}, false, false, "running", false, {"status running"}},
      {"paired with a paused configuration", StateStopped{}, false, true, "paused", true, {"status paused"}},
      {"stored after an unreadable file", StateError{"Config hatasi: bozuk", earlier}, false, false, "running", false,
       {"status running"}},
      {"saved while running", StateRunning{earlier}, false, false, "running", false, {}},
      {"saved while paused by the staff", StatePaused{earlier}, true, false, "paused", true, {}},
      {"paused configuration saved while running", StateRunning{earlier}, false, true, "running", false, {}},
      {"unpaired while running", StateRunning{earlier}, false, std::nullopt, "stopped", false, {"status stopped"}},
      {"unpaired while paused", StatePaused{earlier}, true, std::nullopt, "stopped", true, {"status stopped"}},
      {"unpaired while stopped", StateStopped{}, false, std::nullopt, "stopped", false, {}},
      {"unpaired while starting", StateStarting{}, false, std::nullopt, "starting", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sink = std::make_shared<RecordingAgentSink>();
    AgentHandle agent(sink);
    // Setting the state this way sends no event; the expected lists therefore hold only what the
    // configuration call itself tells.
    agent.update_status([&](AgentStatus& s) { s.state = c.before; });
    agent.control().set_paused(c.paused_before);
    // Tests whether a value is present, not whether it is true: a case with `false` still stores a
    // configuration, and only an empty one clears it.
    if (c.config_paused) {
      config::Config config = sample_config();
      config.paused = *c.config_paused;
      agent_set_config(agent, config);
    } else {
      agent_clear_config(agent);
    }
    AgentStatus status = agent_status_get(agent);
    EXPECT_EQ(agent_state_json(status.state)["state"], c.state_after);
    // Clearing does not touch the flag: "unpaired while paused" ends stopped with the flag still
    // set.
    EXPECT_EQ(agent.control().paused(), c.paused_after);
    EXPECT_EQ(sink->events(), c.events);
    if (c.events.empty()) {
      EXPECT_EQ(status.state, c.before);  // untouched, its time too
    } else if (!std::holds_alternative<StateStopped>(status.state)) {
      // The times are compared as text, which relies on the format sorting in time order. Stopped
      // is left out because that state is built without a time.
      EXPECT_GT(agent_state_json(status.state)["since"].get<std::string>(), format_z(earlier));
      EXPECT_EQ(sink->statuses().back(), status);
    }
  }
}

TEST(AgentHandle, ABareRestartSignalOnlyMakesAWaiterLookAgain) {
  AgentHandle agent(std::make_shared<testing::NullSink>());
  std::atomic<bool> returned = false;
  std::jthread parked([&](std::stop_token stop) {
    // Waits on the generation as it stands now, so only a change of generation or a stop request
    // can end the wait.
    agent.control().wait_restart_signal(stop, agent.restart_generation());
    returned = true;
  });
  while (agent.control().waits_started() < 1) std::this_thread::yield();
  agent.control().signal_restart();
  while (agent.control().waits_started() < 2) std::this_thread::yield();
  // A second wait having started proves that the signal was noticed. A waiter that returned on it
  // would never start that second wait, and the spin above would not end.
  EXPECT_FALSE(returned);
  // The generation has not moved, so without this request the join would block for good.
  parked.request_stop();
  parked.join();
  EXPECT_TRUE(returned);  // asked to stop, it returns too
}

TEST(AgentHandle, PauseAndResume) {
  testing::TempHome home;
  testing::ScopedTokenStore tokens;
  auto sink = std::make_shared<RecordingAgentSink>();
  AgentHandle agent(sink);

  // Without a configuration: paused, nothing saved.
  agent_pause(agent);
  EXPECT_TRUE(agent.control().paused());
  EXPECT_TRUE(std::holds_alternative<StatePaused>(agent_status_get(agent).state));
  EXPECT_FALSE(std::filesystem::exists(config::config_file_path()));

  agent_set_config(agent, sample_config());
  agent_pause(agent);
  EXPECT_TRUE(agent_config_get(agent)->paused);
  auto first_since = std::get<StatePaused>(agent_status_get(agent).state).since;
  // Removing the file makes a second save visible: had the repeated pause written again, the file
  // would be back.
  std::filesystem::remove(config::config_file_path());
  agent_pause(agent);  // already paused: saved once, told twice
  EXPECT_FALSE(std::filesystem::exists(config::config_file_path()));
  // An equal time is accepted, since both pauses may fall into the same clock tick.
  EXPECT_GE(std::get<StatePaused>(agent_status_get(agent).state).since, first_since);
  // Three pauses give three events; storing the configuration while already paused added none.
  EXPECT_EQ(sink->events(), (std::vector<std::string>{"status paused", "status paused", "status paused"}));

  // Resume after an error: running, the message gone, the choice saved.
  agent.update_status([](AgentStatus& s) { s.state = StateError{"Config hatasi: bozuk", now()}; });
  agent_resume(agent);
  EXPECT_FALSE(agent.control().paused());
  EXPECT_TRUE(std::holds_alternative<StateRunning>(agent_status_get(agent).state));
  // Compares only which alternative is held, because a running state also carries a time that the
  // test cannot know.
  EXPECT_EQ(sink->statuses().back().state.index(), AgentState(StateRunning{}).index());
  auto saved = config::load_config_file().value();
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->paused);
  // The token store receives the token bound to its base address, not the bare "tok".
  EXPECT_EQ(tokens->token, config::bound_token_text({"tok", "https://bulut.example"}));
}

// The pause is kept in memory whatever the disk says; a failed write shows only as one log line.
TEST(AgentHandle, AFailedSaveOfThePauseIsLoggedAndThePauseHolds) {
  testing::TempHome home;
  testing::ScopedTokenStore tokens;
  AgentHandle agent(std::make_shared<testing::NullSink>());
  agent_set_config(agent, sample_config());
  std::filesystem::create_directories(config::config_file_path());  // a directory where the file goes
  testing::ScopedLogCapture log;
  agent_pause(agent);
  EXPECT_TRUE(agent_config_get(agent)->paused);
  EXPECT_EQ(log.count_containing("paused durumu kaydedilemedi: config yazilamadi: "), 1u);
}

TEST(AgentHandle, RingKeepsTheNewestHundredAndMarksTheNewestMatch) {
  AgentHandle agent(std::make_shared<testing::NullSink>());
  RecentJobRing& ring = agent.recent_jobs();
  // One more than the ring holds: adding 101 pushes out id 1, so the front is 2 and the back is
  // 101.
  for (std::int64_t id = 1; id <= 101; ++id) ring.add(job(id));
  auto entries = ring.entries();
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front().id, 2);
  EXPECT_EQ(entries.back().id, 101);

  // The ring now holds id 50 twice and has dropped id 2. Marking has to pick the newer entry, the
  // one at the back.
  ring.add(job(50));  // the same id again, newer
  ring.mark_failed(50, std::chrono::steady_clock::now(), "kagit bitti");
  entries = ring.entries();
  EXPECT_EQ(entries.back().status, RecentJobStatus::failed);
  EXPECT_EQ(entries.back().error, "kagit bitti");
  EXPECT_TRUE(entries.back().completed_at.has_value());
  // The search runs from the oldest end, so it finds the first entry with id 50, which must still
  // be printing.
  auto older = std::find_if(entries.begin(), entries.end(), [](const RecentJob& j) { return j.id == 50; });
  EXPECT_EQ(older->status, RecentJobStatus::printing);
  // Neither a printing entry nor a failed one counts as printed.
  EXPECT_FALSE(ring.printed(50));

  // A later success replaces the failure on the same entry, and the old error text has to go with
  // it.
  ring.mark_printed(50, 12, "FIS", std::nullopt);
  entries = ring.entries();
  EXPECT_EQ(entries.back().status, RecentJobStatus::printed);
  EXPECT_EQ(entries.back().duration_ms, 12u);
  EXPECT_EQ(entries.back().preview, "FIS");
  EXPECT_EQ(entries.back().error, std::nullopt);
  EXPECT_TRUE(ring.printed(50));

  ring.mark_printed(1, 5, "gone", std::nullopt);  // pushed out long ago: nothing changes
  EXPECT_EQ(ring.entries(), entries);
}

TEST(AgentHandle, ThePrintLogRowGoesToTheSharedStoreOrTheStoreFile) {
  testing::TempHome home;
  AgentHandle agent(std::make_shared<testing::NullSink>());
  {
    // Neither the shared store nor a file: logged, nothing written, tried again next time.
    testing::ScopedLogCapture log;
    record_agent_job(agent, 7, "kitchen");
    EXPECT_EQ(log.count_containing("print_log icin db acilamadi (" + config::db_path().string() + "): "), 1u);
    EXPECT_FALSE(std::filesystem::exists(config::db_path()));
  }

  // The store file appears: the agent's own connection writes to it.
  ASSERT_TRUE(pos::store_open(config::db_path()).has_value());
  record_agent_job(agent, 7, "kitchen");

  testing::TestStore shared;
  // From here on the shared store takes the row, although the store file exists and could be
  // written.
  agent.set_shared_db(std::make_shared<db::SharedDb>(shared.shared()));
  // A negative id and no target: the label becomes "job:-8" and the missing target is stored as
  // NULL, which the query below shows as "-".
  record_agent_job(agent, -8, std::nullopt);
  auto rows = [](db::Db& db) {
    std::vector<std::string> out;
    auto st =
        db.query("SELECT kind, label, ok, error IS NULL, COALESCE(target, '-') FROM print_log ORDER BY id").value();
    while (st.step().value()) {
      auto [kind, label, ok, no_error, target] =
          st.row<std::string, std::string, std::int64_t, std::int64_t, std::string>();
      out.push_back(fmt::format("{} {} {} {} {}", kind, label, ok, no_error, target));
    }
    return out;
  };
  auto own = db::Db::open(config::db_path()).value();
  EXPECT_EQ(rows(own), std::vector<std::string>{"agent_job job:7 1 1 kitchen"});
  // The guard returned by lock() is a temporary that lives until the query has finished, so the
  // store stays locked while its rows are read.
  EXPECT_EQ(rows(*shared.lock()), std::vector<std::string>{"agent_job job:-8 1 1 -"});
  EXPECT_TRUE(pos::print_log_job_printed(*shared.lock(), -8));
}

}  // namespace
}  // namespace morvika::agent
