#include "commands/staff.hpp"

#include "commands/common.hpp"
#include "agent/printer_checks.hpp"
#include "config/device_token.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_admin.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_session.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/tenant.hpp"
#include "pos/sync/cloud_staff.hpp"
#include "util/input_check.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

using pos::StaffMember;

constexpr std::string_view kRecoveryReason =
    "R157 kurtarma: kilit ekranından (yetkisiz, tasarım gereği) çağrıldı — tüm kasiyerler silinecek ve cihaz "
    "eşleşmesi kaldırılacak";

Result<bool> pin_required(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return TRY(pos::staff_active_count(*db)) > 0;
}

Result<std::vector<StaffMember>> staff_list(AppContext& ctx, bool include_inactive) {
  auto db = app_db(ctx).lock();
  return pos::staff_list(*db, include_inactive);
}

Result<std::optional<StaffMember>> staff_active(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::staff_current(*db);
}

// The PIN is verified with the database lock released (pos/staff/pin_check.hpp): an Argon2 check must not
// hold up every other command.
Result<StaffMember> staff_login(AppContext& ctx, std::int64_t staff_id, std::string pin) {
  return pos::with_pin_check(app_db(ctx), pos::PinQuery::login(staff_id, pin),
                             [](db::Db& db, const pos::PinCheck& check) { return pos::staff_login(db, check); });
}

Status staff_lock(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::staff_clear_active(*db);
}

// The PIN's uniqueness is checked against every active member with the lock released; a request the guard
// or the argument rules refuse costs no PIN verification.
Result<StaffMember> staff_create(AppContext& ctx, std::string name, std::string pin, std::string role) {
  return pos::with_pin_check(
      app_db(ctx), pos::PinQuery::new_pin(pin),
      [&](db::Db& db) -> Status {
        TRY(ensure_cashier_admin(db));
        return pos::staff_create_precheck(db, name, pin, role);
      },
      [&](db::Db& db, const pos::PinCheck& check) -> Result<StaffMember> {
        TRY(ensure_cashier_admin(db));
        return pos::staff_create(db, name, role, check);
      });
}

Result<StaffMember> staff_set_active(AppContext& ctx, std::int64_t id, bool is_active) {
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_admin(*db));
  return pos::staff_set_active(*db, id, is_active);
}

Status staff_reset_pin(AppContext& ctx, std::int64_t id, std::string new_pin) {
  return pos::with_pin_check(
      app_db(ctx), pos::PinQuery::new_pin(new_pin, id),
      [&](db::Db& db) -> Status {
        TRY(ensure_cashier_admin(db));
        return pos::pin_format_check(new_pin);
      },
      [&](db::Db& db, const pos::PinCheck& check) -> Status {
        TRY(ensure_cashier_admin(db));
        return pos::staff_reset_pin(db, id, check);
      });
}

Result<StaffMember> staff_set_permissions(AppContext& ctx, std::int64_t id, std::optional<bool> can_void,
                                          std::optional<bool> can_reports, std::optional<bool> can_close_day) {
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_admin(*db));
  return pos::staff_set_permissions(*db, id, can_void, can_reports, can_close_day);
}

Result<StaffMember> staff_set_limits(AppContext& ctx, std::int64_t id, std::optional<std::int64_t> comp_limit_cents,
                                     std::optional<double> discount_max_pct) {
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_admin(*db));
  return pos::staff_set_limits(*db, id, comp_limit_cents, discount_max_pct);
}

Result<StaffMember> staff_link_cloud(AppContext& ctx, std::int64_t id, std::optional<std::int64_t> cloud_user_id) {
  // The cloud's users are numbered from 1; which of them exist only the cloud knows.
  if (cloud_user_id) TRY(checked_id(*cloud_user_id, "bulut kullanıcı kimliği"));
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_admin(*db));
  return pos::staff_link_cloud(*db, id, cloud_user_id);
}

// Holds no database lock: it waits on the network.
Result<std::vector<pos::CloudStaff>> cloud_staff_list(AppContext& ctx) {
  auto staff = TRY(pos::fetch_cloud_staff(agent_config_or_default(ctx)));
  return staff.value_or(std::vector<pos::CloudStaff>());
}

void clear_agent_config(AppContext& ctx) {
  if (ctx.agent) agent::agent_clear_config(*ctx.agent);
}

Status disconnect_device(AppContext& ctx, bool purge_data) {
  {
    auto db = app_db(ctx).lock();
    TRY(pos::ensure_manager(*db));
    TRY(config::remove_device_pairing());
    if (purge_data) TRY(pos::purge_tenant_data(*db));
    TRY(pos::staff_wipe(*db));
  }
  clear_agent_config(ctx);
  return {};
}

// What the till keeps through a recovery: its printers and their settings as the agent runs them, else as
// config.json holds them; none on a device that has neither.
std::optional<config::Config> device_settings(const AppContext& ctx) {
  if (ctx.agent) {
    if (auto running = agent::agent_config_get(*ctx.agent)) return running;
  }
  auto stored = config::read_config_file();
  if (stored && *stored) return std::move(**stored);
  return std::nullopt;
}

// Reached from the lock screen without any login, by design: the way back for a device whose managers
// have all forgotten their PINs. While somebody is logged in the normal ways are open instead. Only the
// pairing goes: the shop's printers stay, so that pairing again finds them rather than a dry run.
Status staff_recovery_repair(AppContext& ctx) {
  // Read before the database lock: the agent's configuration has a lock of its own.
  std::optional<config::Config> kept = device_settings(ctx);
  {
    auto db = app_db(ctx).lock();
    if (pos::active_staff_id_get(*db)) {
      return fail(
          "aktif bir kasiyer oturumu varken kurtarma kullanılamaz — önce oturumu kilitleyin (Kilitle) ya da "
          "yönetici girişiyle normal PIN sıfırlama akışını kullanın");
    }
    if (kept) {
      kept = TRY(config::remove_device_pairing_keeping(std::move(*kept)));
    } else {
      TRY(config::remove_device_pairing());
    }
    // Set before the cashiers go and kept through a failure of any later step: from here on the device
    // answers nothing that moves money, changes settings or reads reports until it is paired again and has
    // its first manager. Without it the empty staff table would switch every guard off.
    TRY(pos::meta_set(*db, kRecoveryPendingKey, now_store()));
    // Recorded once the repair has begun: a refusal above leaves no row claiming it.
    (void)pos::audit_log_insert(*db, "staff_recovery_repair", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                kRecoveryReason, std::nullopt);
    TRY(pos::staff_wipe(*db));
  }
  if (kept && ctx.agent) {
    agent::agent_set_config(*ctx.agent, std::move(*kept));
    agent::agent_restart(*ctx.agent);
  } else {
    clear_agent_config(ctx);
  }
  return {};
}

}  // namespace

void register_staff_commands(CommandTable& table) {
  table.bind("pos_pin_required", pin_required);
  table.bind("pos_staff_list", staff_list);
  table.bind("pos_staff_active", staff_active);
  table.bind("pos_staff_login", staff_login);
  table.bind("pos_staff_lock", staff_lock);
  table.bind("pos_staff_create", staff_create);
  table.bind("pos_staff_set_active", staff_set_active);
  table.bind("pos_staff_reset_pin", staff_reset_pin);
  table.bind("pos_staff_set_permissions", staff_set_permissions);
  table.bind("pos_staff_set_limits", staff_set_limits);
  table.bind("pos_staff_link_cloud", staff_link_cloud);
  table.bind("pos_cloud_staff_list", cloud_staff_list);
  table.bind("pos_staff_recovery_repair", staff_recovery_repair);
  table.bind("pos_disconnect_device", disconnect_device);
}

}  // namespace morvika::app
