#include "commands/common.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "commands/menu.hpp"
#include "config/device_token.hpp"
#include "config/paths.hpp"
#include "pos/day/business_day.hpp"
#include "pos/menu/menu_store.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/staff/staff_session.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/settings.hpp"
#include "pos/store/tenant_tz.hpp"
#include "util/os_error_text.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

struct AllowedRoots {
  bool include_config_dir;
  std::string_view has_nul;
  std::string_view not_found;  // "{}" takes the system's description
  std::string_view outside;
};

constexpr AllowedRoots kFileRoots{true, "dosya yolu geçersiz (NUL karakteri içeriyor)", "dosya bulunamadı: {}",
                                  "dosya izinli dizinlerin dışında (uygulama veri dizini / yedekleme dizini)"};
constexpr AllowedRoots kBackupRoots{false, "yedek dosyası yolu geçersiz (NUL karakteri içeriyor)",
                                    "yedek dosyası bulunamadı: {}",
                                    "yedek dosyası izinli dizinlerin dışında (yalnız yedekleme dizini)"};

// Whole path components: a directory "backups2" is not inside "backups".
bool is_within(const fs::path& path, const fs::path& root) {
  auto mismatch = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return mismatch.first == root.end();
}

std::optional<std::string> second_backup_dir(const AppContext& ctx) {
  if (!ctx.db) return std::nullopt;
  std::optional<std::string> dir;
  {
    auto db = ctx.db->lock();
    dir = pos::pos_settings_load(*db).backup_extra_dir;
  }
  if (!dir) return std::nullopt;
  std::string_view trimmed = trim_ws(*dir);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<fs::path> ensure_within_roots(const AppContext& ctx, std::string_view path, const AllowedRoots& rules) {
  // The system reads a path only up to a NUL: what would be checked and used is another path than the one
  // given.
  if (path.find('\0') != std::string_view::npos) return fail(std::string(rules.has_nul));
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(path), ec);
  if (ec) return fail(fmt::format(fmt::runtime(rules.not_found), error_code_text(ec)));

  std::vector<fs::path> roots;
  if (rules.include_config_dir) roots.push_back(config::config_dir());
  roots.push_back(config::backups_dir());
  if (auto extra = second_backup_dir(ctx)) roots.emplace_back(*extra);

  for (const fs::path& root : roots) {
    fs::path canonical_root = fs::canonical(root, ec);
    if (ec) continue;
    if (is_within(canonical, canonical_root)) return canonical;
  }
  return fail(std::string(rules.outside));
}

}  // namespace

namespace {

std::mutex& stderr_sink_mutex() {
  static std::mutex m;
  return m;
}

StderrSink& stderr_sink() {
  static StderrSink sink;
  return sink;
}

}  // namespace

void write_stderr_line(const std::string& text) {
  {
    std::lock_guard lock(stderr_sink_mutex());
    if (stderr_sink()) {
      stderr_sink()(text);
      return;
    }
  }
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

StderrSink set_stderr_sink(StderrSink sink) {
  std::lock_guard lock(stderr_sink_mutex());
  return std::exchange(stderr_sink(), std::move(sink));
}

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

db::SharedDb& app_db(const AppContext& ctx) {
  MORVIKA_VERIFY(ctx.db != nullptr, "a command reached the store before the setup step opened it");
  return *ctx.db;
}

Status ensure_cashier_permission(db::Db& db, std::string_view key, std::string_view label) {
  // A permission that cannot be read refuses: an unreadable row must not open a report or a day close.
  auto flag = TRY(pos::staff_permission_flag(db, key));
  if (flag.has_value() && !*flag) return fail("Bu işlem için kasiyer izniniz kapalı ({}) — yönetici gerekli", label);
  return {};
}

Status ensure_capability(db::Db& db, CapabilityKind kind) {
  switch (kind) {
    case CapabilityKind::void_:
      // The device flag, then the logged-in member's own `can_void`.
      return pos::ensure_void_permission(db);
    case CapabilityKind::discount:
      if (!pos::capabilities_get(db).cap_discount) return fail("Bu işlem için yetkiniz yok (indirim kapalı)");
      return {};
    case CapabilityKind::reports:
      if (!pos::capabilities_get(db).cap_reports) return fail("Bu işlem için yetkiniz yok (rapor kapalı)");
      return {};
  }
  return {};
}

Result<std::optional<std::int64_t>> ensure_discount_for_price_change(db::Db& db,
                                                                    const std::vector<pos::NewOrderItemInput>& lines,
                                                                    const pos::PinCheck& approver_pin) {
  constexpr double kPriceTolerance = 0.001;
  double deepest_cut = 0;
  for (const pos::NewOrderItemInput& line : lines) {
    if (!line.menu_item_id) continue;
    auto item = pos::menu_item_get(db, *line.menu_item_id);
    if (!item) {
      TRY(ensure_capability(db, CapabilityKind::discount));
      continue;
    }
    // The menu price carries no modifier, so a priced modifier sold at the bare menu price is a discount.
    double compared = line.unit_price;
    for (const pos::SelectedModifier& m : line.modifiers)
      compared += m.price_delta * static_cast<double>(std::max<std::int64_t>(m.qty, 0));
    if (!std::isfinite(compared) || std::abs(item->price - compared) > kPriceTolerance)
      TRY(ensure_capability(db, CapabilityKind::discount));
    // What the line is sold below its menu price, modifiers aside, is given away as a typed discount would be.
    if (item->price > 0 && line.unit_price < item->price - kPriceTolerance) {
      deepest_cut = std::max(deepest_cut, std::min((item->price - line.unit_price) / item->price * 100.0, 100.0));
    }
  }
  if (deepest_cut <= 0) return std::optional<std::int64_t>();
  return pos::ensure_discount_within_limit(db, approver_pin, deepest_cut);
}

Status ensure_cashier_admin(db::Db& db) {
  TRY(pos::ensure_manager(db));
  if (TRY(pos::staff_active_count(db)) == 0) return {};
  if (!pos::capabilities_get(db).cap_void) return fail("Kasiyer yönetimi için yetkiniz yok (cap_void kapalı)");
  return {};
}

bool device_paired(const AppContext& ctx) {
  if (ctx.agent) {
    if (auto running = agent::agent_config_get(*ctx.agent); running && !is_blank(running->api_base)) return true;
  }
  auto token = config::load_device_token();
  if (!token || (*token && !is_blank(**token))) return true;
  auto stored = config::load_config_file();
  return !stored || (*stored && !is_blank((*stored)->api_base));
}

namespace {

// What the device needs between a recovery and its first manager: pairing (and the agent page around
// it), the lock screen, the first cashier, and the reads that keep the frame standing. Nothing here moves
// money, changes settings or reads a report.
bool open_during_recovery(std::string_view command) {
  static constexpr std::string_view kOpen[] = {
      // Pairing, and the agent page around it.
      "get_status", "get_config", "has_config", "pos_device_login_start", "pos_device_login_poll",
      "pos_device_login_cancel", "test_print_target", "pause_agent", "resume_agent", "restart_agent", "get_recent_jobs",
      "get_recent_logs", "get_stats", "open_log_folder", "open_config_folder", "probe_printer_target",
      "list_usb_devices",
      // The window.
      "set_fullscreen", "is_fullscreen", "close_splashscreen", "updater_active", "pos_restart_app",
      // The lock screen and the first cashier.
      "pos_pin_required", "pos_staff_list", "pos_staff_active", "pos_staff_login", "pos_staff_lock", "pos_staff_create",
      "pos_staff_recovery_repair", "pos_cloud_staff_list",
      // What the cloud sends the paired device, and the reads the frame starts with.
      "pos_sync_now", "pos_sync_state", "pos_get_capabilities", "pos_get_menu", "pos_get_settings", "pos_tenant_clock",
      "pos_business_conflict_status"};
  return std::ranges::find(kOpen, command) != std::end(kOpen);
}

constexpr std::string_view kRecoveryRefusal =
    "Kurtarma tamamlanmadı — cihaz yeniden eşleştirilip ilk yönetici oluşturulana kadar bu işlem yapılamaz";

}  // namespace

std::optional<std::string> recovery_refusal(const AppContext& ctx, std::string_view command) {
  if (!ctx.db || open_during_recovery(command)) return std::nullopt;
  {
    auto db = ctx.db->lock();
    auto pending = db->query_value<std::string>("SELECT value FROM meta WHERE key = ?1", kRecoveryPendingKey);
    // A state that cannot be read keeps the guard closed, and says why.
    if (!pending) return pending.error().message();
    if (!*pending) return std::nullopt;
  }
  // Read before the database lock is taken again: the agent's configuration has a lock of its own.
  bool paired = config::is_cloud_configured(agent_config_or_default(ctx));
  auto db = ctx.db->lock();
  auto pending = db->query_value<std::string>("SELECT value FROM meta WHERE key = ?1", kRecoveryPendingKey);
  if (pending && !*pending) return std::nullopt;
  if (pending && paired) {
    auto managers =
        db->query_value<std::int64_t>("SELECT COUNT(*) FROM staff WHERE is_active = 1 AND role = 'yonetici'");
    if (managers && managers->value_or(0) > 0 && db->run("DELETE FROM meta WHERE key = ?1", kRecoveryPendingKey)) {
      return std::nullopt;
    }
  }
  return std::string(kRecoveryRefusal);
}

bool recovery_pending(const AppContext& ctx) {
  if (!ctx.db) return false;
  auto db = ctx.db->lock();
  auto pending = db->query_value<std::string>("SELECT value FROM meta WHERE key = ?1", kRecoveryPendingKey);
  return !pending || pending->has_value();
}

Result<fs::path> ensure_allowed_file_path(const AppContext& ctx, std::string_view path) {
  return ensure_within_roots(ctx, path, kFileRoots);
}

Result<fs::path> ensure_allowed_backup_path(const AppContext& ctx, std::string_view path) {
  return ensure_within_roots(ctx, path, kBackupRoots);
}

ReceiptHeader load_receipt_header(const AppContext& ctx) {
  ReceiptHeader header;
  if (!ctx.db) return header;
  auto db = ctx.db->lock();
  auto nonempty = [&](std::string_view key) {
    auto v = pos::meta_get(*db, key);
    return v && !v->empty() ? v : std::nullopt;
  };
  header.restaurant_name = nonempty("restaurant_name");
  header.restaurant_address = nonempty("restaurant_address");
  return header;
}

std::string format_local_datetime(std::string_view text) {
  return format_datetime_in_zone(text, pos::tenant_tz_get());
}

std::string format_datetime_in_zone(std::string_view text, const TimeZone& zone) {
  auto t = parse_rfc3339(text);
  if (!t) return std::string(text);
  return format_dmy_hm(*t, zone);
}

std::string default_business_day(const AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::business_date_current(*db);
}

Status emit_ui_event(const AppContext& ctx, std::string_view event, const OJson& payload) {
  if (!ctx.events) return fail("arayüz olayı gönderilemedi: pencere yok ({})", event);
  return ctx.events->emit(event, to_text(payload));
}

void spawn_background_sync(AppContext& ctx) {
  config::Config cfg = agent_config_or_default(ctx);
  if (!config::is_cloud_configured(cfg) || !ctx.sync_cycle || !ctx.db) return;
  // The context outlives the task: its pools, declared last, let queued work finish before the rest goes.
  ctx.cloud.post([&ctx, cycle = ctx.sync_cycle, db = ctx.db, cfg = std::move(cfg)] {
    auto done = cycle(*db, cfg);
    if (!done) {
      write_stderr_line(fmt::format("pos sync push hatasi: {}", done.error().message()));
      return;
    }
    // Pictures the menu pull just brought in are fetched without waiting for the interface to ask.
    menu_images_warm(ctx, std::nullopt);
  });
}

void spawn_fiscal_flush(AppContext& ctx) {
  if (!ctx.fiscal_export || !ctx.db) return;
  ctx.blocking.post([exporter = ctx.fiscal_export, db = ctx.db] {
    try {
      // The export takes the lock itself, only around its reads and marks: never while it writes files.
      Status done = exporter(*db);
      if (!done) write_stderr_line(fmt::format("mali olay flush hatasi (yutuldu): {}", done.error().message()));
    } catch (const std::exception& e) {
      write_stderr_line(fmt::format("mali olay flush gorevi calismadi (yutuldu): {}", e.what()));
    }
  });
}

}  // namespace morvika::app
