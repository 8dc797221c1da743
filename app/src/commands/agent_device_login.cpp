// Pairing: start asks the cloud for the codes, each poll makes exactly one token request (the interface
// does the waiting), cancel forgets the pending login. The login state is locked only to read, replace or
// clear it, never across a request. A grant is saved, the tenant checked, the agent restarted on the new
// configuration, which keeps the printers and agent settings of a device paired before, and a first sync
// started in the background; the device token is never answered or logged, only where it was stored.
#include "agent/printer_checks.hpp"
#include "commands/agent.hpp"
#include "commands/common.hpp"
#include "config/device_login.hpp"
#include "logging/log.hpp"
#include "pos/backup/backup.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/tenant.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::commands::device_login";

config::DeviceLoginSession& login_state(const AppContext& ctx) {
  MORVIKA_VERIFY(ctx.device_login != nullptr, "the setup step registered the device-login state");
  return *ctx.device_login;
}

OJson status_answer(std::string_view status) {
  OJson out = OJson::object();
  out["status"] = status;
  return out;
}

// The previous tenant's data goes only after a backup of it was taken: a till paired to the wrong account
// by mistake must not lose its unsent sales for good. Without a backup nothing is wiped and the stored
// tenant stays, so the sync's own tenant guard decides later.
Result<bool> switch_tenant(db::SharedDb& shared, std::int64_t stored, std::int64_t granted) {
  auto backup = pos::create_backup(shared);
  if (!backup) {
    log::warn(kLogTarget, "cihaz farkli tenant'a eslesti ({} -> {}) ama yedek alinamadi, yerel veri silinmedi: {}",
              stored, granted, backup.error().chain());
    return false;
  }
  log::info(kLogTarget, "tenant degisimi oncesi yedek alindi: {}", backup->path);

  auto db = shared.lock();
  // Another writer (the sync's tenant guard) may have acted while the backup ran.
  if (pos::tenant_id_get(*db) != stored) return false;
  log::warn(kLogTarget, "cihaz farkli tenant'a eslesti ({} -> {}): yerel POS verisi purge ediliyor", stored, granted);
  TRY(pos::purge_tenant_data(*db));
  TRY(pos::tenant_id_set(*db, granted));
  TRY(pos::tenant_epoch_clear(*db));
  return true;
}

// Whether the local point-of-sale data were wiped for the grant's tenant.
Result<bool> apply_device_tenant(db::SharedDb& shared, std::optional<std::int64_t> tenant_id) {
  if (!tenant_id) return false;
  std::optional<std::int64_t> stored;
  {
    auto db = shared.lock();
    stored = pos::tenant_id_get(*db);
    if (!stored) {
      TRY(pos::tenant_id_set(*db, *tenant_id));
      return false;
    }
    if (*stored == *tenant_id) return false;
  }
  return switch_tenant(shared, *stored, *tenant_id);
}

void check_tenant_after_grant(AppContext& ctx, std::optional<std::int64_t> tenant_id) {
  try {
    auto wiped = apply_device_tenant(app_db(ctx), tenant_id);
    if (!wiped) {
      log::warn(kLogTarget, "device-login tenant kontrolü başarısız (sync telafi eder): {}", wiped.error().chain());
    } else if (*wiped) {
      log::info(kLogTarget, "device-login: tenant değişti, yerel POS verisi temizlendi");
    }
  } catch (const std::exception& e) {
    log::warn(kLogTarget, "device-login tenant kontrol görevi çalışmadı (sync telafi eder): {}", e.what());
  }
}

// Pairing a device that is paired already points its sales, fiscal data and menu at another server, and
// another tenant wipes its local data: that takes a manager, logged in or approving by PIN. The first
// pairing of a device without any stays open, as the set-up needs; the owner's approval in the cloud is its
// guard. Whether a manager allowed it (true) or it is a first pairing (false).
Result<bool> ensure_pairing_allowed(AppContext& ctx, const std::optional<std::string>& approver_pin) {
  if (!device_paired(ctx)) return false;
  TRY(pos::with_pin_check(app_db(ctx), pos::PinQuery::approval(approver_pin),
                          [](db::Db& db, const pos::PinCheck& pin) -> Status {
                            TRY(pos::ensure_manager_approval(db, pin));
                            return {};
                          }));
  return true;
}

Result<OJson> device_login_start(AppContext& ctx, std::string host, std::optional<std::string> device_name,
                                 std::optional<std::string> approver_pin) {
  // The address and the name the cloud lists the device under are short texts without controls.
  TRY(check_text(TextField::label, host));
  TRY(check_optional_text(TextField::name, device_name));
  bool approved = TRY(ensure_pairing_allowed(ctx, approver_pin));
  config::DeviceAuthorization auth = TRY(config::request_device_authorization(host, device_name));
  login_state(ctx).replace({std::move(host), auth.device_code, approved});
  OJson out = OJson::object();
  out["userCode"] = auth.user_code;
  out["verificationUri"] = auth.verification_uri;
  out["verificationUriComplete"] = auth.verification_uri_complete;
  out["interval"] = auth.interval;
  out["expiresIn"] = auth.expires_in;
  return out;
}

Result<OJson> device_login_poll(AppContext& ctx) {
  auto pending = login_state(ctx).pending();
  if (!pending) return fail("aktif cihaz-giriş oturumu yok");
  // A login started as a first pairing finds the device paired meanwhile: only a manager finishes it now.
  if (!pending->manager_approved && device_paired(ctx)) {
    auto db = app_db(ctx).lock();
    TRY(pos::ensure_manager_approval(*db, std::optional<std::string_view>()));
  }
  config::DeviceTokenPoll poll = TRY(config::request_device_token(pending->host, pending->device_code));
  switch (poll.state) {
    case config::DeviceTokenPoll::State::pending: return status_answer("pending");
    case config::DeviceTokenPoll::State::denied: login_state(ctx).clear(); return status_answer("denied");
    case config::DeviceTokenPoll::State::expired: login_state(ctx).clear(); return status_answer("expired");
    case config::DeviceTokenPoll::State::granted: break;
  }

  // Pairing again (Ayarlar → Bağlantı) must not quietly swap the shop's printers for a dry run.
  if (auto found = agent::agent_config_get(*ctx.agent))
    poll.config = config::keep_device_settings(std::move(poll.config), *found);
  const config::TokenPlace stored = TRY(config::save_config_file(poll.config));
  // The command itself runs on the blocking pool, where the tenant check belongs.
  check_tenant_after_grant(ctx, poll.config.tenant_id);
  agent::agent_set_config(*ctx.agent, poll.config);
  agent::agent_restart(*ctx.agent);
  login_state(ctx).clear();
  // The first sync runs now: the cloud's menu, tables and staff are there before the set-up ends, and the
  // device counts as online once it has reached the cloud, not at the next periodic run.
  spawn_background_sync(ctx);

  OJson out = status_answer("done");
  out["config"] = write_record(poll.config);
  out["target"] = poll.target;
  out["capabilities"] = write_record(poll.capabilities);
  // Where the device token went, so that the set-up page says it truthfully: "keyring", "file" (the
  // encrypted file bound to this machine) or "nowhere" (it lasts until the program ends).
  out["keyStore"] = config::token_place_name(stored);
  // After a lock-screen recovery the till saves no setting until its first manager exists: the set-up asks
  // for that manager before the printer and the mode, which it could not save otherwise.
  out["recoveryPending"] = recovery_pending(ctx);
  return out;
}

Status device_login_cancel(AppContext& ctx) {
  login_state(ctx).clear();
  return {};
}

}  // namespace

void register_device_login_commands(CommandTable& table) {
  table.bind("pos_device_login_start", device_login_start);
  table.bind("pos_device_login_poll", device_login_poll);
  table.bind("pos_device_login_cancel", device_login_cancel);
}

}  // namespace morvika::app
