// The loop that fetches the print jobs the cloud queued for this device and prints them one at a time. It
// owns the cloud side of the agent's status (`api_connected`, `last_poll_at`, `last_poll_error`) and never
// changes the agent's state.
#pragma once

#include <chrono>
#include <stop_token>

#include "agent/context.hpp"

namespace morvika::agent {

inline constexpr std::chrono::milliseconds kPollNoConfigWait = std::chrono::seconds(2);
inline constexpr std::chrono::milliseconds kPollPausedWait = std::chrono::milliseconds(500);
inline constexpr std::chrono::milliseconds kPollClientErrorWait = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kPollBackoffStart = std::chrono::seconds(2);
inline constexpr std::chrono::milliseconds kPollBackoffMax = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kPollIntervalMin = std::chrono::milliseconds(500);
inline constexpr std::chrono::milliseconds kPollIntervalMax = std::chrono::hours(1);
inline constexpr std::string_view kPoll401Text = "401 Unauthorized — otomatik yazdirma poll'u durdu (token gecersiz)";

// Each round: a fresh configuration copy and client, one fetch, the broken elements acknowledged as
// errors, then the jobs in list order (a pause drops the rest of the list), then the poll interval. After
// a refused token it parks until the configuration changes; after any other failure it backs off 2, 4, 8,
// 16, then 30 s. Returns only when asked to stop.
void poll_loop(const AgentContext& ctx, std::stop_token stop);

}  // namespace morvika::agent
