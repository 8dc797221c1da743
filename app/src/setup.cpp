#include "setup.hpp"

#include "agent/agent_tasks.hpp"
#include "background/backup_tasks.hpp"
#include "background/counter_order_loop.hpp"
#include "background/event_listener.hpp"
#include "background/hourly_backup.hpp"
#include "background/private_files.hpp"
#include "background/startup_restore.hpp"
#include "background/sync_loop.hpp"
#include "commands/sync.hpp"
#include "config/paths.hpp"
#include "logging/log.hpp"
#include "pos/fiscal/fiscal_export.hpp"
#include "pos/store/store.hpp"
#include "pos/sync/business_sync.hpp"
#include "pos/sync/sync_cycle.hpp"
#include "ui_sink.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::setup";
constexpr std::string_view kStoreFailure = "pos db acilamadi";

// One sync cycle for the background callers, which only need to know whether it failed. It goes by the
// context's run limit and ends when the program stops; the page hears the status it left.
SyncCycle sync_cycle_in_background(const AppContext& ctx) {
  return [&ctx](db::SharedDb& shared, const config::Config& config) -> Status {
    auto status = pos::run_sync_cycle(shared, config, sync_run_options(ctx));
    announce_sync_status(ctx);
    if (!status) return fail(std::move(status.error()));
    return {};
  };
}

}  // namespace

std::vector<LongRunningTask> long_running_tasks() {
  std::vector<LongRunningTask> tasks;
  tasks.push_back(
      {"print_agent", [](AppContext& ctx) { return agent::start_print_agent(agent::AgentContext{ctx.agent}); }});
  tasks.push_back({"counter_order_loop", [](AppContext& ctx) {
                     return start_counter_order_loop(ctx, sync_cycle_in_background(ctx));
                   }});
  tasks.push_back({"hourly_backup_loop", [](AppContext& ctx) { return start_hourly_backup_loop(ctx); }});
  // One wake signal for the two that follow: the listener rings it, the sync loop answers it. The listener
  // starts last, once the loop that it wakes is there.
  auto wake = std::make_shared<WakeSignal>();
  tasks.push_back({"sync_loop", [wake](AppContext& ctx) {
                     return start_sync_loop(ctx, wake, sync_cycle_in_background(ctx));
                   }});
  tasks.push_back({"event_listener", [wake](AppContext& ctx) { return start_event_listener(ctx, wake); }});
  return tasks;
}

SetupSteps default_setup_steps() {
  SetupSteps steps;
  steps.open_store = [](const std::filesystem::path& path) { return pos::store_open(path); };
  steps.tasks = long_running_tasks();
  return steps;
}

Status run_setup(AppContext& ctx, std::shared_ptr<EventEmitter> emitter, SetupSteps steps) {
  ctx.events = emitter;
  auto sink = std::make_shared<UiEventSink>(std::move(emitter));
  ctx.agent = std::make_shared<agent::AgentHandle>(std::move(sink));
  ctx.device_login = std::make_shared<config::DeviceLoginSession>();

  tighten_app_files();
  const auto db_path = config::db_path();
  apply_pending_restore_at_start(db_path, config::pending_restore_path(), steps.restore_step);

  MORVIKA_VERIFY(static_cast<bool>(steps.open_store), "the setup step is given a way to open the store");
  auto opened = steps.open_store(db_path);
  if (!opened) {
    // The store names its own failure to open the file; every other failure gets the same heading.
    Error e = opened.error().chain().starts_with(kStoreFailure) ? opened.error()
                                                                : opened.error().wrap(std::string(kStoreFailure));
    log::error(kLogTarget, "{}", e.chain());
    return fail(std::move(e));
  }
  auto shared = std::make_shared<db::SharedDb>(std::move(*opened));
  report_unapplied_restore_at_start(*shared, config::pending_restore_path());
  ctx.agent->set_shared_db(shared);
  ctx.db = shared;
  // What spawn_background_sync runs after a command that writes.
  ctx.sync_cycle = sync_cycle_in_background(ctx);
  // What the business-number conflict resolution forces.
  ctx.sync_businesses = [](db::SharedDb& db, const config::Config& config) { return pos::sync_businesses(db, config); };
  tidy_backup_dirs(*shared);
  // What spawn_fiscal_flush runs after a counter sale, a refund or a day close; its errors are logged there.
  ctx.fiscal_export = [](db::SharedDb& db) { return pos::fiscal_flush(db); };
  ctx.background_backup = spawn_background_backup;

  if (steps.build_tray) {
    if (auto tray = steps.build_tray(ctx); !tray) {
      log::error(kLogTarget, "sistem tepsisi kurulamadi: {}", tray.error().chain());
      return tray;
    }
  }

  for (auto& task : steps.tasks) {
    log::debug(kLogTarget, "gorev basliyor: {}", task.name);
    ctx.background.push_back(task.start(ctx));
  }
  return {};
}

}  // namespace morvika::app
