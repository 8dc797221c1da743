#include "agent/agent_tasks.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "agent/agent_api.hpp"
#include "agent/poll_loop.hpp"
#include "logging/log.hpp"
#include "pos/store/print_log.hpp"
#include "util/text.hpp"

namespace morvika::agent {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::agent";

void fire_status(const AgentHandle& agent) {
  agent.sink().on_status_changed(agent.status());
}

void load_configuration(AgentHandle& agent) {
  const std::uint64_t seen = agent.config_changes();
  auto loaded = config::load_config_and_token();
  if (!loaded) {
    log::error(kLogTarget, "config yukleme hatasi: {}", loaded.error().chain());
    std::string message = "Config hatasi: " + loaded.error().message();
    agent.update_status([&](AgentStatus& s) { s.state = StateError{message, now()}; });
    fire_status(agent);
    return;
  }
  if (!*loaded) {
    log::info(kLogTarget, "config bulunamadi — onboarding bekleniyor");
    // A pairing that finished while the file was looked for has stored its configuration: it holds.
    agent.update_status_with_config([](AgentStatus& s, const std::optional<config::Config>& config) {
      if (config) return;
      s.has_config = false;
      s.state = StateStopped{};
    });
    fire_status(agent);
    return;
  }
  std::optional<Error> token_unreadable = std::move((*loaded)->token_unreadable);
  std::optional<std::string> token_withheld = std::move((*loaded)->token_withheld);
  bool paused = (*loaded)->config.paused;
  if (!agent.replace_config_unless_changed(seen, std::move((*loaded)->config))) {
    // A command (pairing, a saved configuration) stored a newer one while the file was read: it holds.
    log::info(kLogTarget, "config baslangicta okunurken degisti — yeni olan tutuldu");
    return;
  }
  // Still paired: the token is there but locked away or unanswered for now. The agent and sync wait for it
  // (the user can try again from the interface); nothing goes to the cloud without it.
  if (token_unreadable) {
    log::warn(kLogTarget, "keyring token okunamadı: {}", token_unreadable->chain());
    agent.set_token_problem(token_unreadable->message());
  }
  // Granted for another server than config.json now names: the token goes nowhere until a pairing.
  if (token_withheld) {
    log::warn(kLogTarget, "{}: {}", kPairingNeeded, *token_withheld);
    agent.set_pairing_problem(*token_withheld);
  }
  agent.control().set_paused(paused);
  agent.update_status([&](AgentStatus& s) {
    s.has_config = true;
    if (paused) s.state = StatePaused{now()};
  });
}

void seed_recent_jobs(AgentHandle& agent) {
  std::vector<std::int64_t> printed;
  agent.with_db([&](db::Db& db) { printed = pos::print_log_recent_jobs(db); });
  agent.recent_jobs().seed(printed, now());
}

std::chrono::milliseconds heartbeat_interval(const config::Config& config) {
  auto ms = std::chrono::milliseconds(std::min<std::uint64_t>(config.heartbeat_interval_ms, kHeartbeatMax.count()));
  return std::clamp(ms, kHeartbeatMin, kHeartbeatMax);
}

}  // namespace

std::vector<std::jthread> agent_start(const AgentContext& ctx) {
  AgentHandle& agent = *ctx.agent;
  agent.begin_config_load();
  agent.update_status([](AgentStatus& s) { s.state = StateStarting{}; });
  fire_status(agent);

  load_configuration(agent);
  agent.counters().set_started_at(now());
  seed_recent_jobs(agent);

  std::vector<std::jthread> tasks;
  tasks.emplace_back([ctx](std::stop_token stop) { poll_supervisor(ctx, stop, poll_loop); });
  tasks.emplace_back([ctx](std::stop_token stop) { heartbeat_loop(ctx, stop); });

  agent.update_status_with_config([](AgentStatus& s, const std::optional<config::Config>& config) {
    if (config && !config->paused) s.state = StateRunning{now()};
  });
  // Only now, with the status saying what the read found: a command that waited for the read (a sync) and
  // what comes after it never find the status still saying "starting", nor a pairing that comes next left
  // "starting" until the start's thread gets to run again.
  agent.end_config_load();
  fire_status(agent);
  return tasks;
}

std::jthread start_print_agent(AgentContext ctx) {
  // Before the thread exists: a command that comes before the thread has read the file waits for it, and
  // the status reads "starting" from now on, never the "stopped" of an agent that has not started (which a
  // page reading it at once would show for a paired device) until the thread gets to run.
  ctx.agent->begin_config_load();
  ctx.agent->update_status([](AgentStatus& s) { s.state = StateStarting{}; });
  return std::jthread([ctx = std::move(ctx)](std::stop_token stop) {
    std::vector<std::jthread> loops = agent_start(ctx);
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
  });  // the loops are asked to stop and joined as `loops` goes
}

void poll_supervisor(const AgentContext& ctx, std::stop_token stop, const PollBody& body) {
  while (true) {
    try {
      body(ctx, stop);
      if (stop.stop_requested()) return;
      log::warn(kLogTarget, "poll task normal dondu — yeniden baslatiliyor");
    } catch (const std::exception& e) {
      log::error(kLogTarget, "poll task PANIC — yeniden baslatiliyor: {}", e.what());
    } catch (...) {
      log::error(kLogTarget, "poll task PANIC — yeniden baslatiliyor: bilinmeyen hata");
    }
    if (!ctx.sleep(stop, kPollRestartPause)) return;
  }
}

void heartbeat_loop(const AgentContext& ctx, std::stop_token stop) {
  AgentHandle& agent = *ctx.agent;
  AgentControl& control = agent.control();
  while (!stop.stop_requested()) {
    std::uint64_t generation = control.generation();
    auto config = agent.config();
    if (!config || control.paused() || is_blank(config->device_token)) {
      if (!ctx.sleep(stop, kHeartbeatIdleWait)) return;
      continue;
    }
    if (auto api = agent_http_client(config->api_base)) {
      api->stop = stop;
      auto sent = send_heartbeat(*api, config->device_token);
      if (!sent && sent.error().kind == ApiError::Kind::unauthorized) {
        log::warn(kLogTarget, "heartbeat 401 Unauthorized — restart sinyali bekleniyor");
        if (!control.wait_restart_signal(stop, generation, ctx.restart_recheck)) return;
        continue;
      }
    }
    if (!ctx.sleep(stop, heartbeat_interval(*config))) return;
  }
}

}  // namespace morvika::agent
