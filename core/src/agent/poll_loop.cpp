#include "agent/poll_loop.hpp"

#include <algorithm>
#include <exception>

#include "agent/process_job.hpp"
#include "logging/log.hpp"
#include "printer/layout_text.hpp"
#include "util/text.hpp"

namespace morvika::agent {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::agent::poll";
constexpr std::string_view kBrokenJobPrefix = "bozuk iş gövdesi: ";

void log_with(log::Level level, std::string message, std::vector<log::Field> fields) {
  if (log::enabled(level, kLogTarget)) log::write(level, kLogTarget, std::move(message), std::move(fields));
}

log::Field job_field(std::optional<std::int64_t> id) {
  return {"job_id", id ? std::to_string(*id) : "None"};
}

void poll_failed(AgentHandle& agent, std::string text) {
  agent.update_status([&](AgentStatus& s) {
    s.api_connected = false;
    s.last_poll_error = std::move(text);
  });
  agent.sink().on_status_changed(agent.status());
}

// The jobs of the list in order; an element that does not decode is acknowledged as broken at once when
// its id can be read, and dropped either way.
std::vector<Job> decode_list(const std::vector<Json>& elements, const config::Config& config, const AgentApi& api) {
  std::vector<Job> jobs;
  for (const Json& element : elements) {
    auto job = decode_job(element);
    if (job) {
      jobs.push_back(std::move(*job));
      continue;
    }
    std::string error = job.error().chain();
    std::optional<std::int64_t> id = salvage_job_id(element);
    log_with(log::Level::warn, "bozuk job govdesi — tek tek ack('error')", {job_field(id), {"error", error}});
    if (!id) continue;
    JobAck ack{std::string(kAckError),
               printer::truncate_chars(fmt::format("{}{}", kBrokenJobPrefix, error), kAckErrorLimit)};
    (void)ack_job(api, config.device_token, *id, ack);
  }
  return jobs;
}

// Prints one job and logs how it ended; nothing it throws leaves here. False when the task is stopping.
bool run_job(const AgentContext& ctx, std::stop_token stop, const config::Config& config, const AgentApi& api,
             const Job& job) {
  try {
    Status done = process_job(ctx, stop, config, api, job);
    if (stop.stop_requested()) {
      log_with(log::Level::warn, "process_job iptal edildi", {job_field(job.id)});
      return false;
    }
    if (done) {
      log_with(log::Level::info, "OK", {job_field(job.id)});
    } else {
      log_with(log::Level::warn, "FAIL", {job_field(job.id), {"error", done.error().chain()}});
    }
  } catch (const std::exception& e) {
    log_with(log::Level::error, "process_job PANIC — poll dongusu korunuyor", {job_field(job.id), {"panic", e.what()}});
  } catch (...) {
    log_with(log::Level::error, "process_job PANIC — poll dongusu korunuyor", {job_field(job.id)});
  }
  return true;
}

std::chrono::milliseconds poll_interval(const config::Config& config) {
  auto ms = std::chrono::milliseconds(std::min<std::uint64_t>(config.poll_interval_ms, kPollIntervalMax.count()));
  return std::clamp(ms, kPollIntervalMin, kPollIntervalMax);
}

}  // namespace

void poll_loop(const AgentContext& ctx, std::stop_token stop) {
  AgentHandle& agent = *ctx.agent;
  AgentControl& control = agent.control();
  std::chrono::milliseconds backoff = kPollBackoffStart;
  while (!stop.stop_requested()) {
    // Read before the configuration: a change made while this round's request is out then ends the wait
    // after a 401 at once instead of leaving the loop parked with the new configuration.
    std::uint64_t generation = control.generation();
    auto config = agent.config();
    // Without its token (stored but unreadable for now) a request could only be refused: none is made.
    if (!config || is_blank(config->device_token)) {
      if (!ctx.sleep(stop, kPollNoConfigWait)) return;
      continue;
    }
    if (control.paused()) {
      if (!ctx.sleep(stop, kPollPausedWait)) return;
      continue;
    }
    auto api = agent_http_client(config->api_base);
    if (!api) {
      std::string text = api.error().chain();
      log::error(kLogTarget, "api client hatasi: {}", text);
      poll_failed(agent, text);
      if (!ctx.sleep(stop, kPollClientErrorWait)) return;
      continue;
    }
    // A request in flight when the loop is asked to stop is abandoned, not waited out.
    api->stop = stop;

    auto fetched = fetch_jobs(*api, config->device_token);
    if (fetched) {
      std::vector<Job> jobs = decode_list(*fetched, *config, *api);
      backoff = kPollBackoffStart;
      agent.update_status([](AgentStatus& s) {
        s.api_connected = true;
        s.last_poll_at = now();
        s.last_poll_error.reset();
      });
      if (!jobs.empty()) agent.sink().on_status_changed(agent.status());
      for (const Job& job : jobs) {
        // A pause takes effect between jobs: the rest of the list is neither printed nor acknowledged.
        if (control.paused()) break;
        if (!run_job(ctx, stop, *config, *api, job)) return;
      }
      if (!ctx.sleep(stop, poll_interval(*config))) return;
      continue;
    }

    if (fetched.error().kind == ApiError::Kind::unauthorized) {
      poll_failed(agent, std::string(kPoll401Text));
      log::warn(kLogTarget, "otomatik-yazdirma poll 401 — restart sinyali bekleniyor (global durum degismedi)");
      if (!control.wait_restart_signal(stop, generation, ctx.restart_recheck)) return;
      continue;
    }

    log::warn(kLogTarget, "poll hata: {}", api_error_text(fetched.error()));
    poll_failed(agent, api_error_status_text(fetched.error()));
    if (!ctx.sleep(stop, backoff)) return;
    backoff = std::min(backoff * 2, kPollBackoffMax);
  }
}

}  // namespace morvika::agent
