// The print agent's handle: the one object through which commands, the tray, the background loops and the
// agent's own tasks reach the agent. The setup step creates it around the interface event sink and
// registers it as application state. Each part has its own lock, held only for the copy or update it
// protects and never across a wait:
//   - the configuration slot (reader-writer lock);
//   - the status, the job counters and the ring of recent jobs;
//   - the paused flag, the restart generation and the restart signal (control.hpp);
//   - the database slot, which the setup step fills once the store is open, and the agent's own connection
//     used while it is empty;
//   - the printer transports shared by every print of the process (printer_cache.hpp).
// Events are handed to the sink after the lock whose change they report was released.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>

#include "agent/control.hpp"
#include "agent/event_sink.hpp"
#include "agent/recent_jobs.hpp"
#include "agent/status.hpp"
#include "config/config.hpp"
#include "printer/printer_cache.hpp"

namespace morvika::db {
class Db;
class SharedDb;
}  // namespace morvika::db

namespace morvika::agent {

class AgentHandle {
 public:
  // `printers` builds the printer transports (none: the real ones).
  explicit AgentHandle(std::shared_ptr<AgentEventSink> sink, printer::PrinterFactory printers = {});
  AgentHandle(const AgentHandle&) = delete;
  AgentHandle& operator=(const AgentHandle&) = delete;

  AgentEventSink& sink() const { return *sink_; }
  const std::shared_ptr<AgentEventSink>& shared_sink() const { return sink_; }

  // A deep copy of the current configuration (device token included), or none; the read lock is held only
  // while copying.
  std::optional<config::Config> config() const;
  // Replaces the configuration under the write lock and nothing else (agent_set_config and
  // agent_clear_config build on this). The open printer transports are dropped afterwards, so that every
  // next print is built from the new configuration.
  void replace_config(std::optional<config::Config> config);
  // Sets `paused` of the loaded configuration; the changed record to save, or none when there is no
  // configuration or it already had that value.
  std::optional<config::Config> set_config_paused(bool paused);
  // How many times the configuration was replaced or changed so far.
  std::uint64_t config_changes() const;
  // Replaces the configuration only when it was not changed since `seen` (config_changes() read before the
  // file was): the start task's read of the file never undoes a configuration a command stored meanwhile.
  // False, with nothing changed, when it was.
  bool replace_config_unless_changed(std::uint64_t seen, config::Config config);

  // The start task's read of the saved configuration (config.json and the device token): marked begun
  // before the task is started, so that no command finds the handle empty in between and takes that for
  // "not paired", and ended once the read is done and the status says what it found. A handle no start
  // reads for is settled from the first.
  void begin_config_load();
  void end_config_load();
  // Waits until no start read is in progress, at most `limit` (or until `stop`); whether none is.
  bool wait_config_loaded(std::chrono::milliseconds limit, std::stop_token stop = {}) const;
  // Waits until the configuration is no longer the one `seen` (config_changes() read before it was
  // looked at) or a start read ended; false when `stop` came first.
  bool wait_config_change(std::uint64_t seen, std::stop_token stop) const;

  // The status: a copy, and an update under the write lock. The caller fires the event afterwards.
  AgentStatus status() const;
  void update_status(const std::function<void(AgentStatus&)>& change);
  // An update that reads the configuration inside the status lock (the one place the two nest, always in
  // this order), for the start task's final state.
  void update_status_with_config(const std::function<void(AgentStatus&, const std::optional<config::Config>&)>& change);

  // The configuration's device token is stored but could not be read (why: the store's own message, in the
  // words staff are shown, without its technical causes); none once it is in hand. While
  // it is set the status reads as an error saying so (kDeviceKeyUnreadable and the reason), whatever the
  // loops set meanwhile, and the loops make no call to the cloud. The caller fires the event afterwards.
  void set_token_problem(std::optional<std::string> why);
  // The same for a token withheld because it was granted for another address than the configuration names
  // (why: in the words staff read); the status reads kPairingNeeded and the reason.
  void set_pairing_problem(std::string why);
  std::optional<std::string> token_problem() const;

  AgentControl& control() const { return control_; }
  RecentJobRing& recent_jobs() const { return ring_; }
  AgentCounters& counters() const { return counters_; }

  // The process's open printer transports and the one lock around every print (see printer_cache.hpp).
  printer::PrinterCache& printer_cache() const { return printer_cache_; }

  std::uint64_t restart_generation() const { return control_.generation(); }

  // The shared database, or none until the setup step has opened the store.
  std::shared_ptr<db::SharedDb> shared_db() const;
  void set_shared_db(std::shared_ptr<db::SharedDb> db);

  // Runs `call` on the shared database (its lock held inside the slot's) or, while the slot is empty, on
  // the agent's own connection to the store file, opened on first need for reading and writing without
  // creating the file. False when no database could be had: the open failure is logged and the next call
  // tries again.
  bool with_db(const std::function<void(db::Db&)>& call) const;

 private:
  void ring_config_signal() const;

  std::shared_ptr<AgentEventSink> sink_;
  mutable std::shared_mutex config_mutex_;
  std::optional<config::Config> config_;
  std::uint64_t config_changes_ = 0;
  // Rung on every change of the configuration and at the end of the start's read; waiters hold it while
  // they look (taking the configuration's lock inside it, never the other way round).
  mutable std::mutex config_signal_mutex_;
  mutable std::condition_variable_any config_signal_;
  bool config_loading_ = false;
  mutable std::shared_mutex status_mutex_;
  AgentStatus status_;
  std::optional<StateError> token_problem_;
  mutable AgentCounters counters_;
  mutable RecentJobRing ring_;
  mutable AgentControl control_;
  mutable std::mutex db_mutex_;
  std::shared_ptr<db::SharedDb> db_;
  mutable std::mutex own_db_mutex_;
  mutable std::unique_ptr<db::Db> own_db_;
  mutable printer::PrinterCache printer_cache_;
};

// A copy of the agent's current configuration, or none when the device has none.
std::optional<config::Config> agent_config_get(const AgentHandle& agent);

// A copy of the status.
AgentStatus agent_status_get(const AgentHandle& agent);

// Stores a new configuration (the device was paired, or its configuration saved), marks the status as
// configured and raises the restart generation, which wakes the loops parked after a refused token. An
// agent that stood without one (stopped, or in error after an unreadable file) becomes running, or paused
// when the configuration says so, as after a start, and the interface hears of it; a running or paused
// agent keeps its state. A configuration that brings its token ends a token problem.
void agent_set_config(AgentHandle& agent, config::Config config);

// Drops the configuration after the device was unpaired, marks the status unconfigured and stopped (the
// interface hears of a change) and raises the restart generation, also when no configuration was loaded,
// so that the print agent stops using the old pairing. Never fails.
void agent_clear_config(AgentHandle& agent);

// Pause and resume (the tray, the interface): the loops stop or start fetching and printing, the state
// becomes paused or running since now (an error message is dropped), the interface hears of it, and the
// choice is saved in config.json when it changed. Neither needs a configuration; neither fails: a failed
// save is logged and the choice holds for this run.
void agent_pause(AgentHandle& agent);
void agent_resume(AgentHandle& agent);

// Saves `paused` into the loaded configuration's file when the value changes; otherwise does nothing.
void agent_config_set_paused(AgentHandle& agent, bool paused);

// The print-log row of a printed job ("agent_job", "job:<id>", ok). A row that cannot be written is logged
// and otherwise ignored; without any database nothing is written.
void record_agent_job(const AgentHandle& agent, std::int64_t job_id, std::optional<std::string_view> target);

}  // namespace morvika::agent
