/*
 * Runs backups on one task queue and uploads on another, so that a finished backup hands its path
 * to a separate task and a slow upload does not hold up the backup task.
 */
#include "background/backup_tasks.hpp"

#include <cstdio>
#include <exception>

#include "commands/common.hpp"
#include "db/shared_db.hpp"
#include "pos/backup/backup.hpp"
#include "pos/backup/upload.hpp"

namespace morvika::app {

void spawn_backup_upload(AppContext& ctx, std::string backup_path) {
  config::Config config = agent_config_or_default(ctx);
  if (!config::is_cloud_configured(config)) return;
  // The task owns its configuration and path, since the caller's may be gone when it runs.
  ctx.cloud.post([config = std::move(config), path = std::move(backup_path)] {
    auto client = make_http_client();
    pos::upload_backup(config, path, *client);
  });
}

void background_backup_task(AppContext& ctx) {
  MORVIKA_VERIFY(ctx.db != nullptr, "the background backup runs only once the store is open");
  // Turns an exception into a failed Result, so both kinds of failure reach the one report below.
  Result<pos::BackupInfo> backup = [&]() -> Result<pos::BackupInfo> {
    try {
      return pos::create_backup(*ctx.db);
    } catch (const std::exception& e) {
      return fail("yedek görevi çalışmadı: {}", e.what());
    }
  }();
  if (!backup) {
    fmt::print(stderr, "arka plan yedegi alinamadi (yutuldu): {}\n", backup.error().chain());
    std::fflush(stderr);
    return;
  }
  spawn_backup_upload(ctx, std::move(backup->path));
}

void spawn_background_backup(AppContext& ctx) {
  // Captures the context by reference; it must outlive the queued task.
  ctx.blocking.post([&ctx] { background_backup_task(ctx); });
}

}  // namespace morvika::app
