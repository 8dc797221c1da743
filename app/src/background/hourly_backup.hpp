// The hourly backup loop: every hour a backup, its check, its upload when it passes, and a WAL checkpoint
// that keeps the write-ahead log from growing without bound.
#pragma once

#include <chrono>
#include <thread>

#include "app_context.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::app {

inline constexpr std::chrono::milliseconds kHourlyBackupInterval = std::chrono::hours(1);

// Takes a backup, verifies it against its own digest, stores `last_backup_verify_ok` and starts the upload
// when the check passes. A backup that fails its check is kept on disk and reported as an error.
Result<pos::BackupInfo> hourly_backup_run(AppContext& ctx);

// One pass of the loop: hourly_backup_run and its log line, then the WAL checkpoint whatever the outcome.
void hourly_backup_pass(AppContext& ctx);

// Starts the loop: it sleeps `interval` first (no backup at start), then runs a pass after every sleep,
// until the thread is asked to stop. The context must outlive the thread.
std::jthread start_hourly_backup_loop(AppContext& ctx, std::chrono::milliseconds interval = kHourlyBackupInterval);

}  // namespace morvika::app
