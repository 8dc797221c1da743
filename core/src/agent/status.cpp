/*
 * Turns the agent's status into the JSON the interface reads, going from the state variant to the
 * whole object and then to text.
 */
#include "agent/status.hpp"

#include "util/timestamp.hpp"

namespace morvika::agent {
namespace {

// One overload per state and no catch-all, so a state added to the variant does not compile until
// it is given its JSON here.
struct StateWriter {
  OJson operator()(const StateStopped&) const { return OJson{{"state", "stopped"}}; }
  OJson operator()(const StateStarting&) const { return OJson{{"state", "starting"}}; }
  OJson operator()(const StateRunning& s) const { return OJson{{"state", "running"}, {"since", format_z(s.since)}}; }
  OJson operator()(const StatePaused& s) const { return OJson{{"state", "paused"}, {"since", format_z(s.since)}}; }
  OJson operator()(const StateError& s) const {
    return OJson{{"state", "error"}, {"message", s.message}, {"since", format_z(s.since)}};
  }
};

// Calls the writer only when there is a value; both branches are OJson, so the conditional has one
// type.
template <class T, class F>
OJson or_null(const std::optional<T>& v, F&& write) {
  return v ? OJson(write(*v)) : OJson(nullptr);
}

}  // namespace

OJson agent_state_json(const AgentState& state) {
  return std::visit(StateWriter{}, state);
}

OJson agent_status_json(const AgentStatus& s) {
  auto same = [](const std::string& t) { return t; };
  OJson out = OJson::object();
  out["state"] = agent_state_json(s.state);
  out["api_connected"] = s.api_connected;
  out["last_poll_at"] = or_null(s.last_poll_at, [](SysTime t) { return format_z(t); });
  out["last_poll_error"] = or_null(s.last_poll_error, same);
  // Three answers are kept apart: true, false, and null for no print tried.
  out["printer_ready"] = s.printer_ready ? OJson(*s.printer_ready) : OJson(nullptr);
  out["last_printer_error"] = or_null(s.last_printer_error, same);
  out["has_config"] = s.has_config;
  return out;
}

std::string write_agent_status(const AgentStatus& status) {
  return to_text(agent_status_json(status));
}

}  // namespace morvika::agent
