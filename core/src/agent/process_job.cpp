/*
 * Takes one cloud job through a duplicate check, rendering, delivery and the record of its
 * outcome. process_job picks the way: a job already printed is only acknowledged again, a dry run
 * only logs the text, and the rest goes through dispatch_to_printer, once for a single target or
 * once per configured printer for a broadcast. A new job ends in finish_printed or finish_failed
 * unless a stop was requested while printing. Its ring entry has to be added before either runs,
 * because both mark an existing entry.
 */
#include "agent/process_job.hpp"

#include <fmt/ranges.h>

#include "logging/log.hpp"
#include "pos/store/print_log.hpp"
#include "printer/layout_text.hpp"
#include "printer/render.hpp"
#include "util/text.hpp"

namespace morvika::agent {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::agent";
constexpr std::string_view kNoTargetName = "default";
constexpr std::string_view kPartialPrefix = "kısmi-başarı: şu istasyonlara ulaşılamadı — ";

log::Field job_field(std::int64_t id) {
  return {"job_id", std::to_string(id)};
}

void log_with(log::Level level, std::string message, std::vector<log::Field> fields) {
  if (log::enabled(level, kLogTarget)) log::write(level, kLogTarget, std::move(message), std::move(fields));
}

// The type of the single printer setting counts only while the list of entries is empty; with
// entries present, only the dry_run flag decides here.
bool is_dry_run(const config::Config& config) {
  return config.dry_run || (config.printers.empty() && equals_ignore_ascii_case(config.printer.type, "dry_run"));
}

// The ring answers from memory and is asked first. The print log covers printed jobs the ring no
// longer holds, and the answer stays false unless the callback sets it.
bool printed_before(const AgentHandle& agent, std::int64_t id) {
  if (agent.recent_jobs().printed(id)) return true;
  bool printed = false;
  agent.with_db([&](db::Db& db) { printed = pos::print_log_job_printed(db, id); });
  return printed;
}

// A failed acknowledgement is logged and goes no further, so callers carry on with their remaining
// steps. The prefix tells a repeated job's acknowledgement from a first one in the log.
void acknowledge(const config::Config& config, const AgentApi& api, std::int64_t id, JobAck ack,
                 std::string_view failure_prefix) {
  if (auto sent = ack_job(api, config.device_token, id, ack); !sent)
    log_with(log::Level::warn, fmt::format("{}{}", failure_prefix, api_error_text(sent.error())), {job_field(id)});
}

JobAck printed_ack(std::optional<std::string> note = std::nullopt) {
  return {std::string(kAckPrinted), std::move(note)};
}

JobAck error_ack(std::string_view text) {
  return {std::string(kAckError), printer::truncate_chars(text, kAckErrorLimit)};
}

// The outcome of a job that reached at least one printer (or none, as a dry run).
void finish_printed(const AgentContext& ctx, const config::Config& config, const AgentApi& api, const Job& job,
                    std::chrono::steady_clock::time_point started, const std::string& text,
                    std::optional<std::string> partial, std::string_view logged_target) {
  AgentHandle& agent = *ctx.agent;
  // Measured before the acknowledgement, so time spent on the network is not counted, and the ring
  // and the event carry the same number.
  std::uint64_t duration = elapsed_ms(started);
  // Marked before the acknowledgement goes out: if that is lost and the cloud offers the job
  // again, printed_before finds the mark and nothing prints twice.
  agent.recent_jobs().mark_printed(job.id, duration, text, partial);
  agent.counters().count_printed();
  std::optional<std::string> note;
  // The ring keeps the full list of missed printers; only the copy sent to the cloud is cut.
  if (partial) note = printer::truncate_chars(*partial, kAckErrorLimit);
  acknowledge(config, api, job.id, printed_ack(std::move(note)), "ack hatasi: ");
  record_agent_job(agent, job.id, logged_target);
  agent.sink().on_job_printed(job.id, duration);
}

// Writes no print-log row, and a failed ring entry does not count as printed, so the same job is
// printed when it is offered again.
Status finish_failed(const AgentContext& ctx, const config::Config& config, const AgentApi& api, const Job& job,
                     std::chrono::steady_clock::time_point started, const std::string& error) {
  AgentHandle& agent = *ctx.agent;
  agent.recent_jobs().mark_failed(job.id, started, error);
  agent.counters().count_failed();
  acknowledge(config, api, job.id, error_ack(error), "ack hatasi: ");
  agent.sink().on_job_failed(job.id, error);
  return fail(error);
}

Status stopped_while_printing() {
  return fail("yazdirma durduruldu");
}

}  // namespace

// Returns the name of the entry found, not the name the job gave: a job for "bar" with "kitchen"
// as the only entry gives "kitchen".
std::string resolve_job_target(const config::Config& config, std::string_view job_target) {
  if (job_target == kBroadcastTarget) return std::string(kBroadcastTarget);
  if (auto entry = printer::printer_entry_find(config.printers, job_target)) return entry->target;
  return std::string(kNoTargetName);
}

Status dispatch_to_printer(const AgentContext& ctx, std::stop_token stop, const config::Config& config,
                           std::string_view target, std::span<const std::uint8_t> bytes) {
  AgentHandle& agent = *ctx.agent;
  std::string last_error;
  // Passed to the printer cache as its build callback: a successful build clears the last printer
  // error, a failed one records it with its causes.
  auto note_build = [&](const Status& built) {
    agent.update_status([&](AgentStatus& s) {
      s.printer_ready = built.has_value();
      s.last_printer_error = built ? std::nullopt : std::optional(built.error().chain());
    });
  };
  for (int attempt = 1; attempt <= kDispatchAttempts; ++attempt) {
    // The lambda keeps the early return of TRY inside one attempt, so a failure to choose an entry
    // is retried like a failed write.
    Status sent = [&]() -> Status {
      auto entry = TRY(printer::printer_entry_choose(config.printers, target));
      printer::UseOptions options;
      // The last attempt drops a transport whose write failed, so that the next job starts afresh.
      options.keep_on_failure = attempt < kDispatchAttempts;
      options.on_build = note_build;
      return agent.printer_cache().use(
          entry, [&](printer::Printer& p) { return p.write(bytes); }, options);
    }();
    if (sent) return {};
    // The causes are flattened into text here, since the error returned at the end is built from
    // this string alone.
    last_error = sent.error().chain();
    if (attempt == kDispatchAttempts) break;
    log_with(log::Level::warn, "yazici hatasi — yerel retry",
             {{"target", std::string(target)}, {"attempt", std::to_string(attempt)}, {"error", last_error}});
    // The pause grows with the attempt, 500 * 1 and then 500 * 2 ms. An interrupted sleep ends the
    // retries, and the last error is still returned.
    if (!ctx.sleep(stop, kDispatchPauseStep * attempt)) break;
  }
  if (last_error.empty()) last_error = "bilinmeyen yazici hatasi";
  return fail(last_error);
}

Status process_job(const AgentContext& ctx, std::stop_token stop, const config::Config& config, const AgentApi& api,
                   const Job& job) {
  AgentHandle& agent = *ctx.agent;
  auto started = std::chrono::steady_clock::now();

  // Checked before the ring entry is added, so a repeated job gets no second entry and does not
  // move the counters. Its event reports a duration of 0.
  if (printed_before(agent, job.id)) {
    log_with(log::Level::warn, "T4-PR2: zaten basilmis job tekrar geldi — yazdirma atlaniyor, sadece ack",
             {job_field(job.id)});
    acknowledge(config, api, job.id, printed_ack(), "ack hatasi (idempotent-skip): ");
    agent.sink().on_job_printed(job.id, 0);
    return {};
  }

  // Added as printing before any output, so that the later mark finds an entry with this id.
  RecentJob entry;
  entry.id = job.id;
  entry.type = job.type;
  entry.target = job.target;
  entry.status = RecentJobStatus::printing;
  entry.received_at = now();
  agent.recent_jobs().add(std::move(entry));
  agent.sink().on_job_received(job.id, job.type, job.target);

  // The text serves the dry-run log and the ring's preview; the bytes are rendered once and shared
  // by all printers of a broadcast.
  std::string text = printer::render_text(job.payload, config.width);
  std::vector<std::uint8_t> bytes = printer::render_escpos(job.payload, config.width);

  // A dry run ends like a real print: it is counted, acknowledged as printed and recorded under
  // the target the job named.
  if (is_dry_run(config)) {
    log_with(log::Level::info, fmt::format("DRY-RUN {}:\n{}", job.type, text), {job_field(job.id)});
    finish_printed(ctx, config, api, job, started, text, std::nullopt, job.target);
    return {};
  }

  std::string target = resolve_job_target(config, job.target);
  if (target != kBroadcastTarget) {
    Status sent = dispatch_to_printer(ctx, stop, config, target, bytes);
    // Looked at before the result: after a stop the entry stays at printing, with no mark, counter
    // or acknowledgement.
    if (stop.stop_requested()) return stopped_while_printing();
    if (sent) {
      finish_printed(ctx, config, api, job, started, text, std::nullopt, target);
      return {};
    }
    // Holds the whole chain of causes, because dispatch_to_printer already joined them into one
    // message.
    std::string error = sent.error().message();
    agent.update_status([&](AgentStatus& s) {
      s.printer_ready = false;
      s.last_printer_error = error;
    });
    return finish_failed(ctx, config, api, job, started, error);
  }

  std::vector<std::string> failed;
  // Printers are served one after another, so one that fails all its attempts holds up the next by
  // the pauses, 1500 ms in total, plus the attempts themselves.
  for (const auto& printer : config.printers) {
    Status sent = dispatch_to_printer(ctx, stop, config, printer.target, bytes);
    if (stop.stop_requested()) return stopped_while_printing();
    if (sent) continue;
    log_with(log::Level::warn, "yazici hatasi (retry sonrasi)",
             {{"target", printer.target}, {"error", sent.error().message()}});
    failed.push_back(printer.target);
  }
  // Only a complete miss is a failure. With no entries this is 0 == 0, so a broadcast without
  // printers fails too.
  if (failed.size() == config.printers.size())
    return finish_failed(ctx, config, api, job, started, std::string(kBroadcastFailed));
  std::optional<std::string> partial;
  if (!failed.empty()) {
    partial = fmt::format("{}{}", kPartialPrefix, fmt::join(failed, ", "));
    log_with(log::Level::warn, fmt::format("T4-PR3-6/T8-PRN-alt: all-broadcast kismi-basari — {}", *partial),
             {job_field(job.id)});
  }
  finish_printed(ctx, config, api, job, started, text, std::move(partial), kBroadcastTarget);
  return {};
}

}  // namespace morvika::agent
