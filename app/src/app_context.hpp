// The application state registry: what the setup step registers once and every command handler and
// background task reaches through the reference it is given. Handlers never receive state any other way.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "agent/agent_handle.hpp"
#include "config/config.hpp"
#include "config/device_login_session.hpp"
#include "event_emitter.hpp"
#include "plugins/plugin_services.hpp"
#include "pos/images/image_cache.hpp"
#include "printer/transport_limits.hpp"
#include "shell_control.hpp"
#include "util/result.hpp"
#include "worker_pool.hpp"

namespace morvika::db {
class Db;
class SharedDb;
}

namespace morvika::app {

// One cloud sync cycle on the database with the given configuration. It records its own status; callers
// in the background drop its outcome.
using SyncCycle = std::function<Status(db::SharedDb&, const config::Config&)>;

struct AppContext {
  // The print agent's handle with the live agent configuration and the interface event sink.
  std::shared_ptr<agent::AgentHandle> agent;
  // The device-login flow in progress (empty: none).
  std::shared_ptr<config::DeviceLoginSession> device_login;
  // The one database connection behind its mutex; registered once the store is open.
  std::shared_ptr<db::SharedDb> db;
  // The window shell's windows, exit and opener; none in the test bridge, which has no windows.
  std::shared_ptr<ShellControl> shell;
  // The services behind the shell's plugin commands (dialogs, start at login, updater); none: refused.
  std::shared_ptr<PluginServices> plugins;
  // Where interface events go (the windows' pages, or the test bridge's event stream); none: dropped.
  std::shared_ptr<EventEmitter> events;

  // Where the printer picker lists USB devices; tests point it at a tree of their own.
  std::filesystem::path usb_sysfs_root{printer::kUsbSysfsRoot};

  // The work that commands start in the background after a write: one cloud sync cycle with the given
  // configuration, and the export of pending fiscal events (which takes the database lock itself, never
  // while writing its files). Empty until those subsystems install them; an empty slot starts nothing.
  SyncCycle sync_cycle;
  std::function<Status(db::SharedDb&)> fiscal_export;
  // The backup started after a day close (spawn_background_backup); it returns at once. Empty: none.
  std::function<void(AppContext&)> background_backup;
  // One run of the business sync alone (push the business list, record the numbers the cloud refused),
  // which the conflict resolution forces. It takes the database lock itself. Empty: no business sync is
  // available, and the resolution answers the conflicts as they stand.
  SyncCycle sync_businesses;
  // Called by the CSV imports once their file is read, split and checked, with the database lock released
  // and before a commit takes it again for its writes. Empty: nothing is called. Tests and benchmarks
  // watch the lock and the timing there.
  std::function<void()> import_file_checked;
  // How long a print may take where the caller must not hang on a printer that stopped answering (the
  // reprint of the day's tickets), and how long the cloud is asked before a table is taken. Tests shorten
  // them.
  std::chrono::milliseconds print_time_limit{30000};
  std::chrono::milliseconds table_claim_timeout{3000};
  // How long a loyalty, customer-card or coupon command waits for the cloud's answer. Tests shorten it.
  std::chrono::milliseconds cloud_call_timeout{15000};
  // How long one sync run may take in all, its steps and their requests together, and how long the sync
  // command waits for the configuration the start is still reading. Tests shorten them.
  std::chrono::milliseconds sync_run_limit{60000};
  std::chrono::milliseconds sync_config_wait{10000};
  // Requested when the program stops (the test bridge on SIGTERM): every sync run still going, and its
  // request in flight, is abandoned at once, so that nothing holds the stop for the length of a time-out.
  std::stop_source shutdown;
  // The product-image cache's own workers, where every warm-up runs (never on a pool that commands wait
  // for). Tests put one with a loopback client and rules here. Declared after the state its runs report to
  // and before the pools that hand it work, so it finishes its queue while both exist.
  std::unique_ptr<pos::ImageWarmer> images = std::make_unique<pos::ImageWarmer>();

  // Calls to the cloud: the commands marked `cloud` and the cloud work commands start in the background (a
  // sync cycle, a backup upload). Declared after the state and before the pools whose tasks hand it work,
  // so that it is joined last.
  WorkerPool cloud{kCloudThreads};
  // Slow local work: the commands marked `blocking` and what commands start in the background (a backup, a
  // fiscal export, a test print). Declared after the state so that it is destroyed before it: running tasks
  // finish while the state above still exists.
  WorkerPool blocking{kBlockingThreads};
  // The ordinary, database-bound command tasks. Declared after the blocking pool, which its tasks may hand
  // work to, so that it is joined first.
  WorkerPool workers{kCommandThreads};

  // The long-running tasks that the setup step starts. Declared after the pool so that they are asked to
  // stop and joined before it goes: a loop may still hand work to the pool while it runs.
  std::vector<std::jthread> background;
};

}  // namespace morvika::app
