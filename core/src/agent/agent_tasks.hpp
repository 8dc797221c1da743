// The print agent's long-running tasks. The setup step starts the agent once; it loads the saved
// configuration, restores the memory of printed jobs from the print log and starts two loops that run for
// the life of the process, with or without a configuration (without one they idle):
//   - the poll supervisor, which keeps one poll loop running and starts it again 500 ms after it ended or
//     threw;
//   - the heartbeat, which tells the cloud the device is alive.
// A loop whose device token the cloud refused (HTTP 401) parks until the configuration changes (a new
// restart generation); a bare restart signal only makes it look again.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

#include "agent/context.hpp"

namespace morvika::agent {

inline constexpr std::chrono::milliseconds kPollRestartPause = std::chrono::milliseconds(500);
inline constexpr std::chrono::milliseconds kHeartbeatIdleWait = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kHeartbeatMin = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kHeartbeatMax = std::chrono::minutes(5);

// The start task: status starting, the configuration loaded (stopped without config.json, error
// "Config hatasi: …" when it cannot be read, paused when saved paused), the start time, the ring seeded with
// the print log's printed jobs, then the supervisor and the heartbeat started, then running when a
// configuration is loaded and not paused. The interface hears of each state. Returns the two running
// tasks: dropping them stops and joins them.
std::vector<std::jthread> agent_start(const AgentContext& ctx);

// The agent as one long-running task of the application: agent_start, then its loops until asked to stop.
// The configuration counts as being read from the moment this is called, before the thread runs.
std::jthread start_print_agent(AgentContext ctx);

// One run of the poll loop (poll_loop.hpp in the application).
using PollBody = std::function<void(const AgentContext&, std::stop_token)>;

// Runs `body` again and again until the task is asked to stop, 500 ms apart, logging why each run ended.
void poll_supervisor(const AgentContext& ctx, std::stop_token stop, const PollBody& body);

// Sends a heartbeat every `heartbeat_interval_ms` (kept within 5 s to 5 min) while a configuration is
// loaded and the agent is not paused; failures other than 401 are silent. Returns when asked to stop.
void heartbeat_loop(const AgentContext& ctx, std::stop_token stop);

}  // namespace morvika::agent
