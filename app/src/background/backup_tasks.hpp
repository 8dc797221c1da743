// Backups taken and uploaded in the background: after a day close, and the upload of every fresh backup.
// Both are fire-and-forget tasks on the worker pool; nobody waits for them.
#pragma once

#include <string>

#include "app_context.hpp"

namespace morvika::app {

// Uploads the backup file when the device is connected to the cloud (server address and device token);
// otherwise does nothing. Returns at once.
void spawn_backup_upload(AppContext& ctx, std::string backup_path);

// Takes a backup and starts its upload; a failure is one line on standard error, never shown to the user.
// Blocks for the backup: run it on a worker.
void background_backup_task(AppContext& ctx);

// Starts background_backup_task on the worker pool and returns at once (the day-close commands call it).
void spawn_background_backup(AppContext& ctx);

}  // namespace morvika::app
