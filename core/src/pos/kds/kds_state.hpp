// The kitchen display's order states and the device's memory of the state the cloud last accepted from it
// for each order. The cloud holds the real state; the memory only lets the device refuse a move that the
// state rule forbids before anything is sent. It lives in memory for the life of the process: empty after
// every start, never pruned, and filled only by an accepted change of this device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvika::pos {

inline constexpr std::string_view kKdsConfirmed = "confirmed";
inline constexpr std::string_view kKdsPrepping = "prepping";
inline constexpr std::string_view kKdsReady = "ready";

// confirmed → prepping | ready, prepping → ready | confirmed, ready → confirmed; every other pair (a move to
// the same state, a state outside the three, case included) is refused.
bool kds_transition_allowed(std::string_view from, std::string_view to);

// The state remembered for the order's cloud id, if any. Each call takes the memory's one mutex for that
// step alone, never across a request: two calls for one order at the same time may both pass, and the
// state remembered last wins.
std::optional<std::string> kds_state_lookup(std::int64_t order_server_id);
void kds_state_remember(std::int64_t order_server_id, std::string_view state);

// Forgets everything, as after a start of the process. For tests only.
void kds_state_reset_for_testing();

}  // namespace morvika::pos
