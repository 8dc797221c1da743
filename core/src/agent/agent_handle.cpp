#include "agent/agent_handle.hpp"

#include "util/result.hpp"

namespace morvika::agent {

AgentHandle::AgentHandle(std::shared_ptr<AgentEventSink> sink) : sink_(std::move(sink)) {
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
  }
  // Outside the configuration lock: emptying waits for a print in progress, which may read the configuration.
  printer_cache_.clear();
}

std::shared_ptr<db::SharedDb> AgentHandle::shared_db() const {
  std::lock_guard lock(db_mutex_);
  return db_;
}

void AgentHandle::set_shared_db(std::shared_ptr<db::SharedDb> db) {
  std::lock_guard lock(db_mutex_);
  db_ = std::move(db);
}

std::optional<config::Config> agent_config_get(const AgentHandle& agent) {
  return agent.config();
}

void agent_clear_config(AgentHandle& agent) {
  agent.replace_config(std::nullopt);
  agent.bump_restart_generation();
}

}  // namespace morvika::agent
