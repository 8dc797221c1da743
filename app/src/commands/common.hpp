// Guards and helpers shared by every command module.
#pragma once

#include "app_context.hpp"
#include "config/config.hpp"

namespace morvika::app {

// The configuration used when the device has none: no cloud, printing to the dry-run printer.
config::Config default_agent_config();

// The agent's current configuration (a copy, device token included), or the built-in default.
config::Config agent_config_or_default(const AppContext& ctx);

}  // namespace morvika::app
