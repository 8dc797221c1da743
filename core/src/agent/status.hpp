// What the print agent is doing, as the interface shows it. The agent updates its status; every change
// reaches the interface through the event sink in the JSON form written here.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "util/clock.hpp"
#include "util/json.hpp"

namespace morvika::agent {

// The start of the error state's message while the device token is stored but cannot be read (a locked
// keyring, a store that does not answer); the interface knows the state by it and offers to try again.
inline constexpr std::string_view kDeviceKeyUnreadable = "Cihaz anahtarı okunamadı";
// The start of the error state's message while the stored token was granted for another address than the
// configuration names: nothing goes to the cloud until the device is paired again, which the interface offers.
inline constexpr std::string_view kPairingNeeded = "Cihaz yeniden eşleştirilmeli";

struct StateStopped {
  friend bool operator==(const StateStopped&, const StateStopped&) = default;
};
struct StateStarting {
  friend bool operator==(const StateStarting&, const StateStarting&) = default;
};
struct StateRunning {
  SysTime since;
  friend bool operator==(const StateRunning&, const StateRunning&) = default;
};
struct StatePaused {
  SysTime since;
  friend bool operator==(const StatePaused&, const StatePaused&) = default;
};
struct StateError {
  std::string message;
  SysTime since;
  friend bool operator==(const StateError&, const StateError&) = default;
};

using AgentState = std::variant<StateStopped, StateStarting, StateRunning, StatePaused, StateError>;

struct AgentStatus {
  AgentState state = StateStopped{};
  bool api_connected = false;
  std::optional<SysTime> last_poll_at;
  std::optional<std::string> last_poll_error;
  // Whether the last print tried on this device reached its printer; none until one was tried.
  std::optional<bool> printer_ready;
  std::optional<std::string> last_printer_error;
  bool has_config = false;
  friend bool operator==(const AgentStatus&, const AgentStatus&) = default;
};

// {"state":"paused","since":"2025-03-07T11:05:00.250Z"}: the variant name under `state`, then `message` (error
// only), then `since` (running, paused, error) as UTC text with a "Z" suffix.
OJson agent_state_json(const AgentState& state);

// The status object: `state`, `api_connected`, `last_poll_at`, `last_poll_error`, `printer_ready`,
// `last_printer_error`, `has_config` in this order, absent values (a printer not tried yet) as null.
OJson agent_status_json(const AgentStatus& status);

// The status as compact JSON text, the payload of "agent:status-changed".
std::string write_agent_status(const AgentStatus& status);

}  // namespace morvika::agent
