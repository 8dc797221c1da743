#include "agent/agent_handle.hpp"

#include <gtest/gtest.h>

namespace morvika::agent {
namespace {

struct NullSink final : AgentEventSink {
  void on_status_changed(const AgentStatus&) noexcept override {}
  void on_job_received(std::int64_t, std::string_view, std::string_view) noexcept override {}
  void on_job_printed(std::int64_t, std::uint64_t) noexcept override {}
  void on_job_failed(std::int64_t, std::string_view) noexcept override {}
};

TEST(AgentHandle, ConfigurationSlotHandsOutCopies) {
  AgentHandle agent(std::make_shared<NullSink>());
  EXPECT_FALSE(agent_config_get(agent).has_value());

  config::Config c;
  c.api_base = "https://bulut.example";
  c.device_token = "tok";
  c.printers = {config::PrinterEntry{"kitchen", "Mutfak", true, config::PrinterConfig{"network", "10.0.0.5"}}};
  agent.replace_config(c);

  auto copy = agent_config_get(agent).value();
  EXPECT_EQ(copy, c);
  EXPECT_EQ(copy.device_token, "tok");
  copy.printers[0].config.address = "10.0.0.6";
  copy.api_base.clear();
  EXPECT_EQ(agent_config_get(agent).value(), c);

  agent.replace_config(std::nullopt);
  EXPECT_FALSE(agent_config_get(agent).has_value());
}

TEST(AgentHandle, ClearingTheConfigurationRaisesTheRestartGenerationEvenWhenNoneWasLoaded) {
  AgentHandle agent(std::make_shared<NullSink>());
  agent_clear_config(agent);
  EXPECT_EQ(agent.restart_generation(), 1u);
  config::Config c;
  c.api_base = "https://bulut.example";
  agent.replace_config(c);
  agent_clear_config(agent);
  EXPECT_FALSE(agent_config_get(agent).has_value());
  EXPECT_EQ(agent.restart_generation(), 2u);
}

}  // namespace
}  // namespace morvika::agent
