#include "commands/agent.hpp"

#include "config/config_presence.hpp"
#include "logging/ring.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

// The interface opens its set-up page while this answers false; it never fails.
Result<bool> has_config(AppContext&) {
  return config::config_and_token_present();
}

// The settings page shows the tail of the log ring; the ring itself holds at most 500 entries.
Result<OJson> get_recent_logs(AppContext&, std::optional<std::uint64_t> limit) {
  constexpr std::uint64_t kDefaultLimit = 200;
  auto entries = log::recent_log_entries(static_cast<size_t>(limit.value_or(kDefaultLimit)));
  OJson out = OJson::array();
  for (const auto& e : entries) {
    OJson row = OJson::object();
    row["level"] = e.level;
    row["message"] = e.message;
    row["timestamp"] = format_z(e.timestamp);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

void register_agent_commands(CommandTable& table) {
  table.bind("has_config", has_config);
  table.bind("get_recent_logs", get_recent_logs);
}

}  // namespace morvika::app
