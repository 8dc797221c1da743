// What each of the print agent's tasks is handed: the agent's handle (shared, so copies of the context
// share every part of it) and the way the tasks wait.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include "agent/agent_handle.hpp"
#include "util/wake_signal.hpp"

namespace morvika::agent {

// Waits `duration` unless the task is asked to stop; false when it was.
using AgentSleep = std::function<bool(std::stop_token, std::chrono::milliseconds)>;

struct AgentContext {
  std::shared_ptr<AgentHandle> agent;
  // Every pause of the agent's tasks goes through here, so that tests see and pace them.
  AgentSleep sleep = sleep_unless_stopped;
  // How long a task parked after a refused token waits for the restart signal before looking again.
  std::chrono::milliseconds restart_recheck = kRestartRecheck;
};

}  // namespace morvika::agent
