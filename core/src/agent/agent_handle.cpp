/*
 * Holds the print agent's state behind separate locks and turns commands into ordered changes of
 * it. A stored or cleared configuration goes into its slot first, then into the status, then the
 * restart generation is raised, and the sink hears of a state change last. A pause runs the other
 * way: control flag, status and event first, then the configuration and its file. Waiters compare
 * config_changes() with a count they read earlier, so a change made before they start to wait
 * still counts.
 */
#include "agent/agent_handle.hpp"

#include "config/paths.hpp"
#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "logging/log.hpp"
#include "pos/store/print_log.hpp"
#include "util/result.hpp"
#include "util/text.hpp"

namespace morvika::agent {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::agent";

}  // namespace

AgentHandle::AgentHandle(std::shared_ptr<AgentEventSink> sink, printer::PrinterFactory printers)
    : sink_(std::move(sink)), printer_cache_(std::move(printers)) {
  MORVIKA_VERIFY(sink_ != nullptr, "the agent handle needs an event sink");
}

std::optional<config::Config> AgentHandle::config() const {
  std::shared_lock lock(config_mutex_);
  return config_;
}

void AgentHandle::replace_config(std::optional<config::Config> config) {
  {
    std::unique_lock lock(config_mutex_);
    config_ = std::move(config);
    // Raised under the same lock as the slot, so a changed count implies that the new
    // configuration can already be read.
    ++config_changes_;
  }
  // Rung only after config_mutex_ is released: a waiter holds the signal lock while it takes the
  // configuration's, so ringing inside would nest the two in opposite orders and could deadlock.
  ring_config_signal();
  // Outside the configuration lock: emptying waits for a print in progress, which may read the configuration.
  printer_cache_.clear();
}

std::uint64_t AgentHandle::config_changes() const {
  std::shared_lock lock(config_mutex_);
  return config_changes_;
}

bool AgentHandle::replace_config_unless_changed(std::uint64_t seen, config::Config config) {
  {
    std::unique_lock lock(config_mutex_);
    // If the caller read 3 and a command has since stored a configuration, the count is 4: the
    // older one is dropped, and neither the signal nor the printer cache is touched.
    if (config_changes_ != seen) return false;
    config_ = std::move(config);
    ++config_changes_;
  }
  ring_config_signal();
  printer_cache_.clear();
  return true;
}

void AgentHandle::ring_config_signal() const {
  // Taken after the change is in place: a waiter that looked before it is already waiting, one that looks
  // after it sees the change.
  { std::lock_guard lock(config_signal_mutex_); }
  config_signal_.notify_all();
}

void AgentHandle::begin_config_load() {
  std::lock_guard lock(config_signal_mutex_);
  config_loading_ = true;
}

void AgentHandle::end_config_load() {
  {
    std::lock_guard lock(config_signal_mutex_);
    config_loading_ = false;
  }
  config_signal_.notify_all();
}

bool AgentHandle::wait_config_loaded(std::chrono::milliseconds limit, std::stop_token stop) const {
  std::unique_lock lock(config_signal_mutex_);
  // The condition is tested before the first sleep and its value is returned on timeout or stop,
  // so a handle that is not loading answers true at once, even with a limit of zero.
  return config_signal_.wait_for(lock, stop, limit, [this] { return !config_loading_; });
}

bool AgentHandle::wait_config_change(std::uint64_t seen, std::stop_token stop) const {
  std::unique_lock lock(config_signal_mutex_);
  // Remembered at entry because a settled handle also has config_loading_ false; without it the
  // wait would return at once whenever no start read was in progress.
  const bool was_loading = config_loading_;
  return config_signal_.wait(lock, stop, [&] {
    return config_changes() != seen || (was_loading && !config_loading_);
  });
}

std::optional<config::Config> AgentHandle::set_config_paused(bool paused) {
  std::unique_lock lock(config_mutex_);
  if (!config_ || config_->paused == paused) return std::nullopt;
  config_->paused = paused;
  ++config_changes_;
  // Copied while still locked, so the record to save is the one just changed and the file can be
  // written without holding the lock.
  std::optional<config::Config> changed = config_;
  lock.unlock();
  ring_config_signal();
  return changed;
}

AgentStatus AgentHandle::status() const {
  std::shared_lock lock(status_mutex_);
  AgentStatus out = status_;
  // Only the copy is overridden; status_ keeps the state set underneath, which shows again once
  // the problem is cleared.
  if (token_problem_) out.state = *token_problem_;
  return out;
}

void AgentHandle::set_token_problem(std::optional<std::string> why) {
  std::unique_lock lock(status_mutex_);
  if (!why) {
    token_problem_.reset();
    return;
  }
  token_problem_ = StateError{fmt::format("{}: {}", kDeviceKeyUnreadable, *why), now()};
}

void AgentHandle::set_pairing_problem(std::string why) {
  std::unique_lock lock(status_mutex_);
  token_problem_ = StateError{fmt::format("{}: {}", kPairingNeeded, why), now()};
}

std::optional<std::string> AgentHandle::token_problem() const {
  std::shared_lock lock(status_mutex_);
  if (!token_problem_) return std::nullopt;
  return token_problem_->message;
}

void AgentHandle::update_status(const std::function<void(AgentStatus&)>& change) {
  std::unique_lock lock(status_mutex_);
  // Runs under the exclusive status lock, so `change` must not call status() or token_problem() on
  // this handle: the lock is not recursive.
  change(status_);
}

void AgentHandle::update_status_with_config(
    const std::function<void(AgentStatus&, const std::optional<config::Config>&)>& change) {
  std::unique_lock status_lock(status_mutex_);
  std::shared_lock config_lock(config_mutex_);
  change(status_, config_);
}

std::shared_ptr<db::SharedDb> AgentHandle::shared_db() const {
  std::lock_guard lock(db_mutex_);
  return db_;
}

void AgentHandle::set_shared_db(std::shared_ptr<db::SharedDb> db) {
  std::lock_guard lock(db_mutex_);
  db_ = std::move(db);
}

bool AgentHandle::with_db(const std::function<void(db::Db&)>& call) const {
  {
    std::unique_lock slot(db_mutex_);
    if (db_) {
      // The slot's lock stays held during the call, so set_shared_db() waits for it to finish, and
      // `call` must not come back to shared_db() or with_db().
      auto guard = db_->lock();
      call(*guard);
      return true;
    }
  }
  std::lock_guard lock(own_db_mutex_);
  if (!own_db_) {
    auto path = config::db_path();
    auto opened = db::Db::open(path, db::OpenMode::read_write);
    if (!opened) {
      log::warn(kLogTarget, "print_log icin db acilamadi ({}): {}", path.string(), opened.error().chain());
      return false;
    }
    // Kept open for later calls; it is used again only while the shared slot is empty.
    own_db_ = std::make_unique<db::Db>(std::move(*opened));
  }
  call(*own_db_);
  return true;
}

std::optional<config::Config> agent_config_get(const AgentHandle& agent) {
  return agent.config();
}

AgentStatus agent_status_get(const AgentHandle& agent) {
  return agent.status();
}

namespace {

// StateStarting does not count, so a configuration arriving during the start leaves the state as
// it is.
bool not_started(const AgentState& state) {
  return std::holds_alternative<StateStopped>(state) || std::holds_alternative<StateError>(state);
}

// A configuration that arrives while the agent stands (a device paired at run time, one whose file could
// not be read at the start) sets the state as the start would have: the loops take the new configuration
// on their next round, so the status must not go on saying "stopped" while they poll. One that goes takes
// the state back to stopped. A running or paused agent keeps its state: the pause is the staff's choice.
void store_config(AgentHandle& agent, std::optional<config::Config> config) {
  // Both flags are read before the configuration is moved into the handle below.
  const bool loaded = config.has_value();
  const bool paused = loaded && config->paused;
  // A configuration with a blank token leaves the problem standing. Clearing it comes before the
  // event, or the status sent to the sink would still read as the old error.
  if (!config || !is_blank(config->device_token)) agent.set_token_problem(std::nullopt);
  agent.replace_config(std::move(config));
  bool state_changed = false;
  agent.update_status([&](AgentStatus& s) {
    s.has_config = loaded;
    if (!loaded) {
      // An agent that is still starting is left alone, and one already stopped causes no second
      // event.
      state_changed = !std::holds_alternative<StateStopped>(s.state) && !std::holds_alternative<StateStarting>(s.state);
      if (state_changed) s.state = StateStopped{};
    } else if (not_started(s.state)) {
      agent.control().set_paused(paused);
      if (paused) {
        s.state = StatePaused{now()};
      } else {
        s.state = StateRunning{now()};
      }
      state_changed = true;
    }
  });
  agent.control().raise_generation();
  // The status is read afresh after the update's lock is gone, so a remaining token problem is
  // included in what the sink gets.
  if (state_changed) agent.sink().on_status_changed(agent.status());
}

void set_paused_state(AgentHandle& agent, bool paused) {
  agent.control().set_paused(paused);
  agent.update_status([&](AgentStatus& s) {
    if (paused) {
      s.state = StatePaused{now()};
    } else {
      s.state = StateRunning{now()};
    }
  });
  agent.sink().on_status_changed(agent.status());
  // Last, because it may write the file: the pause has already taken effect and been reported,
  // whether or not the save succeeds.
  agent_config_set_paused(agent, paused);
}

}  // namespace

void agent_set_config(AgentHandle& agent, config::Config config) {
  store_config(agent, std::move(config));
}

void agent_clear_config(AgentHandle& agent) {
  store_config(agent, std::nullopt);
}

void agent_pause(AgentHandle& agent) {
  set_paused_state(agent, true);
}

void agent_resume(AgentHandle& agent) {
  set_paused_state(agent, false);
}

void agent_config_set_paused(AgentHandle& agent, bool paused) {
  auto changed = agent.set_config_paused(paused);
  if (!changed) return;
  if (auto saved = config::save_config_file(*changed); !saved)
    log::warn(kLogTarget, "paused durumu kaydedilemedi: {}", saved.error().chain());
}

void record_agent_job(const AgentHandle& agent, std::int64_t job_id, std::optional<std::string_view> target) {
  std::string label = fmt::format("job:{}", job_id);
  agent.with_db([&](db::Db& db) {
    if (auto written = pos::print_log_insert(db, "agent_job", label, true, std::nullopt, target); !written)
      log::warn(kLogTarget, "print_log kaydi yazilamadi: {}", written.error().chain());
  });
}

}  // namespace morvika::agent
