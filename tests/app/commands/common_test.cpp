#include "commands/common.hpp"

#include <gtest/gtest.h>

#include "agent/event_sink.hpp"

namespace morvika::app {
namespace {

class NullSink final : public agent::AgentEventSink {
 public:
  void on_status_changed(const agent::AgentStatus&) noexcept override {}
  void on_job_received(std::int64_t, std::string_view, std::string_view) noexcept override {}
  void on_job_printed(std::int64_t, std::uint64_t) noexcept override {}
  void on_job_failed(std::int64_t, std::string_view) noexcept override {}
};

TEST(AgentConfigOrDefault, DefaultIsOfflineDryRunAndAStoredConfigWins) {
  AppContext ctx;
  config::Config d = agent_config_or_default(ctx);
  EXPECT_FALSE(config::is_cloud_configured(d));
  EXPECT_EQ(d.target, "kitchen");
  EXPECT_EQ(d.printer.type, "dry_run");
  EXPECT_EQ(d.printer.port, 9100);
  EXPECT_TRUE(d.printers.empty());
  EXPECT_TRUE(d.dry_run);
  EXPECT_EQ(d.charset, "PC857");
  EXPECT_EQ(d.width, 48u);

  ctx.agent = std::make_shared<agent::AgentHandle>(std::make_shared<NullSink>());
  EXPECT_EQ(agent_config_or_default(ctx), d);
  config::Config stored = d;
  stored.api_base = "https://cloud.example";
  stored.device_token = "tok";
  stored.dry_run = false;
  ctx.agent->replace_config(stored);
  EXPECT_EQ(agent_config_or_default(ctx), stored);
}

}  // namespace
}  // namespace morvika::app
