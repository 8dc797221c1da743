// Printing one cloud job: skip it when it was printed before, render it, send it to its station's printer,
// to every printer ("all") or nowhere (dry run), remember the outcome (the ring, the counters, the print
// log, the interface) and acknowledge it to the cloud. The acknowledgement comes after the ring and the
// counters and before the print-log row and the final event; its failure never changes the outcome.
#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <string_view>

#include "agent/agent_api.hpp"
#include "agent/context.hpp"
#include "agent/job.hpp"
#include "config/config.hpp"
#include "util/result.hpp"

namespace morvika::agent {

inline constexpr int kDispatchAttempts = 3;
inline constexpr std::chrono::milliseconds kDispatchPauseStep = std::chrono::milliseconds(500);
// The most characters of an error text an acknowledgement carries.
inline constexpr std::size_t kAckErrorLimit = 500;
inline constexpr std::string_view kBroadcastFailed = "tum yazicilar baglanamadi";

// Handles `job` with the configuration and client of the poll round that fetched it. Success, or the
// failure text. When `stop` is requested during the print, the job is left as it is, unacknowledged, for
// the cloud to offer again.
Status process_job(const AgentContext& ctx, std::stop_token stop, const config::Config& config, const AgentApi& api,
                   const Job& job);

// Sends the bytes to the printer of `target` in up to three attempts, 500 ms then 1000 ms apart, through
// the shared transports: a transport is kept through the first two failed writes and dropped after the
// third, so that the next print to that target builds a fresh one. Success, or the last error's text.
Status dispatch_to_printer(const AgentContext& ctx, std::stop_token stop, const config::Config& config,
                           std::string_view target, std::span<const std::uint8_t> bytes);

// The printer target a job goes to: "all" exactly, else the entry named by the job's target (case counts),
// else the first default entry, else the first entry, else "default".
std::string resolve_job_target(const config::Config& config, std::string_view job_target);

}  // namespace morvika::agent
