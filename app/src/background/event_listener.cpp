#include "background/event_listener.hpp"

#include <algorithm>

#include "logging/log.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::background::event_listener";
constexpr std::chrono::seconds kFirstBackoff{5};

}  // namespace

void pos_event_listener(std::stop_token stop, AppContext& ctx, WakeSignal& wake,
                        const EventListenerSettings& settings) {
  std::chrono::seconds backoff = kFirstBackoff;
  // The agent's handle holds the configuration and rings when it changes; without one there is nothing to
  // listen with.
  if (!ctx.agent) return;
  while (!stop.stop_requested()) {
    const std::uint64_t seen = ctx.agent->config_changes();
    std::optional<config::Config> config = agent::agent_config_get(*ctx.agent);
    if (!config || !config::is_cloud_configured(*config)) {
      // Connects as soon as a configuration that reaches the cloud is there: read at the start, stored by a
      // pairing, or completed by a device key picked up again.
      if (!ctx.agent->wait_config_change(seen, stop)) return;
      continue;
    }
    auto client = settings.make_client();
    Status connection = pos::read_event_stream(*client, *config, wake, stop, settings.limits);
    if (stop.stop_requested()) return;
    if (connection) {
      backoff = kFirstBackoff;
      if (!settings.sleep(stop, settings.clean_pause)) return;
      continue;
    }
    log::warn(kLogTarget, "pos sse baglanti hatasi: {}", connection.error().chain());
    backoff = std::min(backoff * 2, settings.max_backoff);
    if (!settings.sleep(stop, backoff)) return;
  }
}

std::jthread start_event_listener(AppContext& ctx, std::shared_ptr<WakeSignal> wake, EventListenerSettings settings) {
  return std::jthread([&ctx, wake = std::move(wake), settings = std::move(settings)](std::stop_token stop) {
    pos_event_listener(stop, ctx, *wake, settings);
  });
}

}  // namespace morvika::app
