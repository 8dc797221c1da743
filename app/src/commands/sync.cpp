#include "commands/sync.hpp"

#include "commands/common.hpp"
#include "pos/menu/menu_snapshot.hpp"
#include "pos/store/settings.hpp"
#include "pos/sync/outbox_marks.hpp"
#include "pos/sync/sync_running.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kSyncNotReady =
    "Senkron henüz hazır değil: cihazın bulut ayarları okunuyor — birkaç saniye sonra tekrar deneyin";

// What a sync answers while the device key cannot be read: the key's own reason (kDeviceKeyUnreadable and
// why), and that nothing went to the cloud.
std::string unreadable_key_text(std::string_view problem) {
  return fmt::format("{} — senkron yapılamadı, hiçbir kayıt gönderilmedi", problem);
}

// The configuration may still be on its way from the start's read: a cycle run before it is there would
// find none and send nothing, so the command waits for it (within bounds). The cycle itself records and
// answers why nothing could be sent: the start still reading, an unreadable device key, or no pairing.
Result<pos::SyncStatus> sync_now(AppContext& ctx) {
  pos::SyncRunOptions options = sync_run_options(ctx);
  if (ctx.agent) {
    if (!ctx.agent->wait_config_loaded(ctx.sync_config_wait, options.stop)) {
      options.not_ready = std::string(kSyncNotReady);
    } else if (auto problem = ctx.agent->token_problem()) {
      options.not_ready = unreadable_key_text(*problem);
    }
  }
  auto status = pos::run_sync_cycle(app_db(ctx), agent_config_or_default(ctx), options);
  announce_sync_status(ctx);
  return status;
}

// Whatever the last cycle recorded, a device whose key cannot be read reaches no cloud: the status says so
// until the key is in hand.
pos::SyncStatus as_the_device_stands(const AppContext& ctx, pos::SyncStatus status) {
  if (!ctx.agent) return status;
  auto problem = ctx.agent->token_problem();
  if (!problem) return status;
  auto config = ctx.agent->config();
  if (config && config::is_cloud_configured(*config)) return status;
  status.online = false;
  status.last_error = unreadable_key_text(*problem);
  return status;
}

Result<pos::SyncStatus> current_sync_status(const AppContext& ctx) {
  return as_the_device_stands(ctx, pos::sync_status_in_flight(app_db(ctx), TRY(pos::sync_state_read(app_db(ctx)))));
}

Result<pos::SyncStatus> sync_state(AppContext& ctx) { return current_sync_status(ctx); }

// Nothing is sent here: the next cycle pushes the requeued rows, oldest first.
Result<pos::SyncStatus> requeue_dead(AppContext& ctx) {
  {
    auto db = app_db(ctx).lock();
    TRY(pos::outbox_requeue_dead(*db));
  }
  return as_the_device_stands(ctx, TRY(pos::sync_state_read(app_db(ctx))));
}

// One hold of the lock for all four reads, so that a menu sync or edit lands wholly before or after it.
Result<pos::MenuSnapshot> get_menu(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::menu_snapshot_read(*db);
}

Result<pos::PosCapabilities> get_capabilities(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::capabilities_get(*db);
}

}  // namespace

void announce_sync_status(const AppContext& ctx) {
  // A run abandoned because the program ends recorded nothing new.
  if (!ctx.db || !ctx.events || ctx.shutdown.stop_requested()) return;
  auto status = current_sync_status(ctx);
  if (!status) return;
  (void)emit_ui_event(ctx, kSyncStatusEvent, write_record(*status));
}

pos::SyncRunOptions sync_run_options(const AppContext& ctx) {
  pos::SyncRunOptions options;
  options.limit = ctx.sync_run_limit;
  options.stop = ctx.shutdown.get_token();
  return options;
}

void register_sync_commands(CommandTable& table) {
  table.bind("pos_sync_now", sync_now);
  table.bind("pos_sync_state", sync_state);
  table.bind("pos_outbox_requeue_dead", requeue_dead);
  table.bind("pos_get_menu", get_menu);
  table.bind("pos_get_capabilities", get_capabilities);
}

}  // namespace morvika::app
