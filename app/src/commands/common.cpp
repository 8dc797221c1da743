#include "commands/common.hpp"

namespace morvika::app {

config::Config default_agent_config() {
  config::Config c;
  c.api_base.clear();
  c.tenant_id.reset();
  c.device_token.clear();
  c.target = config::default_kitchen_target();
  c.printer = config::PrinterConfig{"dry_run", std::nullopt, 9100, std::nullopt, std::nullopt};
  c.printers.clear();
  c.poll_interval_ms = 2000;
  c.heartbeat_interval_ms = 30000;
  c.charset = "PC857";
  c.width = 48;
  c.dry_run = true;
  c.paused = false;
  return c;
}

config::Config agent_config_or_default(const AppContext& ctx) {
  if (ctx.agent) {
    if (auto c = agent::agent_config_get(*ctx.agent)) return std::move(*c);
  }
  return default_agent_config();
}

}  // namespace morvika::app
