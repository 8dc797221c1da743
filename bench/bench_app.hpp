// Pieces of the benchmarks that call commands through the dispatcher as the page calls them: an agent whose
// main printer prints nowhere (its documents are still rendered and logged) and whose events go nowhere,
// and one call waited for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "agent/agent_handle.hpp"
#include "commands/common.hpp"
#include "dispatch/dispatcher.hpp"
#include "util/json.hpp"

namespace morvika::bench {

class DroppedEvents final : public agent::AgentEventSink {
 public:
  void on_status_changed(const agent::AgentStatus&) noexcept override {}
  void on_job_received(std::int64_t, std::string_view, std::string_view) noexcept override {}
  void on_job_printed(std::int64_t, std::uint64_t) noexcept override {}
  void on_job_failed(std::int64_t, std::string_view) noexcept override {}
};

// The agent of a device without a cloud whose main printer `target` is a dry-run printer.
inline std::shared_ptr<agent::AgentHandle> dry_run_agent(const std::string& target) {
  auto agent = std::make_shared<agent::AgentHandle>(std::make_shared<DroppedEvents>());
  config::Config config = app::default_agent_config();
  config.target = target;
  config.printers = {{target, std::nullopt, true, {"dry_run", std::nullopt, 9100, std::nullopt, std::nullopt}}};
  agent->replace_config(config);
  return agent;
}

// The command's answer, waited for.
inline app::CommandAnswer call_command(const app::CommandTable& table, app::AppContext& ctx, std::string name,
                                       Json args) {
  auto [slot, future] = app::answer_future();
  app::invoke_command(table, ctx, app::CommandCall{std::move(name), std::move(args), std::move(slot)});
  return future.get();
}

}  // namespace morvika::bench
