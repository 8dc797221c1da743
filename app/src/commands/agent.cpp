#include "commands/agent.hpp"

#include "agent/printer_checks.hpp"
#include "commands/common.hpp"
#include "config/config_presence.hpp"
#include "config/device_token.hpp"
#include "config/paths.hpp"
#include "logging/log.hpp"
#include "logging/ring.hpp"
#include "pos/staff/staff_guards.hpp"
#include "shell_services/opener.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::commands::agent";
constexpr std::string_view kAddressLocked = "sunucu adresi (api_base) yalnız Zelvano Bağlan akışından değiştirilebilir";
constexpr std::uint64_t kDefaultJobLimit = 50;
constexpr std::uint64_t kDefaultLogLimit = 200;

agent::AgentHandle& agent_of(const AppContext& ctx) {
  MORVIKA_VERIFY(ctx.agent != nullptr, "the setup step registered the agent handle");
  return *ctx.agent;
}

OJson optional_time(const std::optional<SysTime>& t) {
  return t ? OJson(format_z(*t)) : OJson(nullptr);
}

// The interface opens its set-up page while this answers false; it never fails.
Result<bool> has_config(AppContext&) {
  return config::config_and_token_present();
}

// What the running agent uses, not what the file says.
Result<OJson> get_config(AppContext& ctx) {
  auto config = agent::agent_config_get(agent_of(ctx));
  return config ? write_record(*config) : OJson(nullptr);
}

// The device token belongs to the server the device was paired with: a saved configuration may not send it
// elsewhere. Besides the running configuration, a stored token is held to the address in config.json, so
// that a device whose file is missing or unreadable cannot be pointed at any server while its token stays.
// A token that cannot be read counts as stored.
Status ensure_address_kept(const std::optional<config::Config>& running, const config::Config& wanted) {
  config::Config normalised = wanted;
  config::normalize_config(normalised);
  const std::string& address = normalised.api_base;
  if (address.empty()) return {};
  if (running && running->api_base != address) return fail(std::string(kAddressLocked));
  auto token = config::load_device_token();
  bool token_stored = !token || (*token && !is_blank(**token));
  if (!token_stored) return {};
  auto stored = config::load_config_file();
  if (!stored || !*stored || (*stored)->api_base != address) return fail(std::string(kAddressLocked));
  return {};
}

// A width counts the columns of a ticket line; one far beyond any paper would make every line that long.
constexpr std::uint32_t kPrintWidthLimit = 255;

Status check_printer_texts(const config::PrinterConfig& printer) {
  TRY(check_text(TextField::printer, printer.type));
  TRY(check_optional_text(TextField::printer, printer.address));
  TRY(check_optional_text(TextField::printer, printer.vid));
  return check_optional_text(TextField::printer, printer.pid);
}

// The values a configuration is refused for before anything is saved: a width no printer has, and texts
// with controls or of any length in the printer entries and the address.
Status check_config_values(const config::Config& c) {
  if (c.width > kPrintWidthLimit)
    return fail("yazıcı genişliği en fazla {} karakter olabilir: {}", kPrintWidthLimit, c.width);
  TRY(check_text(TextField::label, c.api_base));
  TRY(check_text(TextField::printer, c.target));
  TRY(check_text(TextField::printer, c.charset));
  TRY(check_printer_texts(c.printer));
  for (const config::PrinterEntry& entry : c.printers) {
    TRY(check_text(TextField::printer, entry.target));
    TRY(check_optional_text(TextField::printer, entry.label));
    TRY(check_printer_texts(entry.config));
  }
  return {};
}

Status save_config(AppContext& ctx, config::Config new_config) {
  TRY(check_config_values(new_config));
  agent::AgentHandle& agent = agent_of(ctx);
  std::optional<config::Config> running;
  {
    auto db = app_db(ctx).lock();
    TRY(pos::ensure_manager(*db));
    running = agent::agent_config_get(agent);
  }
  TRY(ensure_address_kept(running, new_config));
  // Saved as received: the store normalises its own copy and keeps the paired token.
  TRY(config::save_config_file(new_config));
  auto stored = TRY(config::load_config_and_token());
  if (!stored) return fail("config kaydedildi ama yeniden okunamadı");
  // A key store that cannot be read now must not take the token the agent already has.
  if (stored->token_unreadable && running && !is_blank(running->device_token))
    stored->config.device_token = running->device_token;
  const std::optional<std::string> withheld = std::move(stored->token_withheld);
  agent::agent_set_config(agent, std::move(stored->config));
  if (withheld) agent.set_pairing_problem(*withheld);
  agent::agent_restart(agent);
  return {};
}

Result<OJson> get_status(AppContext& ctx) {
  return agent::agent_status_json(agent::agent_status_get(agent_of(ctx)));
}

Status pause_agent(AppContext& ctx) {
  agent::agent_pause(agent_of(ctx));
  return {};
}

Status resume_agent(AppContext& ctx) {
  agent::agent_resume(agent_of(ctx));
  return {};
}

// A paired device whose token could not be read (a locked keyring, a store that did not answer) reads it
// again. The user asked, so the keyring may now show its own unlock prompt, for a bounded time. With the
// token in hand the agent and sync go on at once; otherwise the status says why, for the next try.
void pick_up_device_token(AppContext& ctx) {
  agent::AgentHandle& agent = agent_of(ctx);
  auto running = agent::agent_config_get(agent);
  if (!running || !is_blank(running->device_token)) return;
  config::TokenForAddress token = config::device_token_for(running->api_base, config::KeyAccess::ask_user);
  if (token.unreadable) {
    // Staff read the store's own words; what lies behind them goes to the log.
    log::warn(kLogTarget, "keyring token okunamadı: {}", token.unreadable->chain());
    agent.set_token_problem(token.unreadable->message());
  } else if (token.withheld) {
    // Granted for another server than the configuration names: it stays where it is until a pairing.
    log::warn(kLogTarget, "{}: {}", agent::kPairingNeeded, *token.withheld);
    agent.set_pairing_problem(*token.withheld);
  } else if (!token.token) {
    // Nothing stored after all: the device is no longer paired, which the frame's next check shows.
    agent.set_token_problem(std::nullopt);
  } else {
    auto now_running = agent::agent_config_get(agent);
    // A pairing that finished meanwhile brought a token of its own; one on another address takes none.
    if (now_running && is_blank(now_running->device_token) && now_running->api_base == running->api_base) {
      now_running->device_token = std::move(*token.token);
      agent::agent_set_config(agent, std::move(*now_running));
      spawn_background_sync(ctx);
    }
  }
  agent.sink().on_status_changed(agent.status());
}

Status restart_agent(AppContext& ctx) {
  pick_up_device_token(ctx);
  agent::agent_restart(agent_of(ctx));
  return {};
}

// Newest first; the ring holds at most 100 entries.
Result<OJson> get_recent_jobs(AppContext& ctx, std::optional<std::uint64_t> limit) {
  std::vector<agent::RecentJob> jobs = agent_of(ctx).recent_jobs().entries();
  std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(limit.value_or(kDefaultJobLimit), jobs.size()));
  OJson out = OJson::array();
  for (auto it = jobs.rbegin(); it != jobs.rbegin() + static_cast<std::ptrdiff_t>(wanted); ++it) {
    OJson row = OJson::object();
    row["id"] = it->id;
    row["type"] = it->type;
    row["target"] = it->target;
    row["status"] = agent::recent_job_status_name(it->status);
    row["error"] = it->error ? OJson(*it->error) : OJson(nullptr);
    row["received_at"] = format_z(it->received_at);
    row["completed_at"] = optional_time(it->completed_at);
    row["duration_ms"] = it->duration_ms ? OJson(*it->duration_ms) : OJson(nullptr);
    row["preview"] = it->preview ? OJson(*it->preview) : OJson(nullptr);
    out.push_back(std::move(row));
  }
  return out;
}

// Nothing resets the counters while the process runs: "today" counts since the start, like "total".
Result<OJson> get_stats(AppContext& ctx) {
  agent::AgentStats stats = agent_of(ctx).counters().get();
  OJson out = OJson::object();
  out["jobs_printed_today"] = stats.jobs_printed_today;
  out["jobs_failed_today"] = stats.jobs_failed_today;
  out["jobs_printed_total"] = stats.jobs_printed_total;
  out["jobs_failed_total"] = stats.jobs_failed_total;
  out["agent_started_at"] = optional_time(stats.agent_started_at);
  return out;
}

// The settings page shows the tail of the log ring; the ring itself holds at most 500 entries.
Result<OJson> get_recent_logs(AppContext&, std::optional<std::uint64_t> limit) {
  auto entries = log::recent_log_entries(static_cast<size_t>(limit.value_or(kDefaultLogLimit)));
  OJson out = OJson::array();
  for (const auto& e : entries) {
    OJson row = OJson::object();
    row["level"] = e.level;
    row["message"] = e.message;
    row["timestamp"] = format_z(e.timestamp);
    out.push_back(std::move(row));
  }
  return out;
}

Status open_folder(AppContext& ctx, const std::filesystem::path& dir) {
  if (auto opened = open_with_desktop(ctx, utf8_lossy(dir.string())); !opened)
    return fail("klasor acilamadi: {}", opened.error().chain());
  return {};
}

// Both directories are created when missing before the desktop is asked to open them.
Status open_config_folder(AppContext& ctx) {
  return open_folder(ctx, config::config_dir());
}

Status open_log_folder(AppContext& ctx) {
  return open_folder(ctx, config::logs_dir());
}

}  // namespace

void register_agent_commands(CommandTable& table) {
  table.bind("has_config", has_config);
  table.bind("get_config", get_config);
  table.bind("save_config", save_config);
  table.bind("get_status", get_status);
  table.bind("pause_agent", pause_agent);
  table.bind("resume_agent", resume_agent);
  table.bind("restart_agent", restart_agent);
  table.bind("get_recent_jobs", get_recent_jobs);
  table.bind("get_stats", get_stats);
  table.bind("get_recent_logs", get_recent_logs);
  table.bind("open_config_folder", open_config_folder);
  table.bind("open_log_folder", open_log_folder);
  register_device_login_commands(table);
  register_agent_printer_commands(table);
}

}  // namespace morvika::app
