#include "commands/agent.hpp"

#include "config/config_presence.hpp"

namespace morvika::app {
namespace {

// The interface opens its set-up page while this answers false; it never fails.
Result<bool> has_config(AppContext&) {
  return config::config_and_token_present();
}

}  // namespace

void register_agent_commands(CommandTable& table) {
  table.add("has_config", CommandKind::task, has_config);
}

}  // namespace morvika::app
