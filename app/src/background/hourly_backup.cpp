/*
 * Takes a backup at a fixed interval, verifies the written file and records the verdict in the
 * store. Only a backup that passes is handed on for upload. Each pass then attempts a WAL
 * checkpoint, even when the backup failed. Errors and standard exceptions end in the log, so the
 * loop goes on to its next interval.
 */
#include "background/hourly_backup.hpp"

#include <exception>

#include "background/backup_tasks.hpp"
#include "db/shared_db.hpp"
#include "logging/log.hpp"
#include "pos/backup/backup.hpp"
#include "pos/store/meta.hpp"
#include "util/wake_signal.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::background";

// Keeps a checksum that was not compared distinct from a mismatch in the failure message.
std::string_view checksum_text(std::optional<bool> ok) {
  if (!ok) return "None";
  return *ok ? "Some(true)" : "Some(false)";
}

}  // namespace

Result<pos::BackupInfo> hourly_backup_run(AppContext& ctx) {
  MORVIKA_VERIFY(ctx.db != nullptr, "the hourly backup runs only once the store is open");
  pos::BackupInfo info = TRY(pos::create_backup(*ctx.db));
  pos::BackupCheck check = TRY(pos::verify_backup_file(info.path, info.sha256));
  // `checksum_ok` is optional: an unset value differs from false and so passes, leaving the
  // integrity check to decide.
  bool passed = check.integrity_ok && check.checksum_ok != false;
  {
    // The verdict is stored before the failure return, so a failed check is recorded as "0". The
    // block releases the lock before the upload is started.
    auto db = ctx.db->lock();
    (void)pos::meta_set(*db, "last_backup_verify_ok", passed ? "1" : "0");
  }
  if (!passed)
    return fail("otomatik yedek smoke-test BASARISIZ (integrity={}, checksum_ok={}): {}", check.integrity_ok,
                checksum_text(check.checksum_ok), info.path);
  spawn_backup_upload(ctx, info.path);
  return info;
}

void hourly_backup_pass(AppContext& ctx) {
  Result<pos::BackupInfo> backup = [&]() -> Result<pos::BackupInfo> {
    try {
      return hourly_backup_run(ctx);
    } catch (const std::exception& e) {
      return fail("yedek gorevi calismadi: {}", e.what());
    }
  }();
  if (backup) {
    log::debug(kLogTarget, "S041b: saatlik otomatik yedek OK ({} KB) — {}", backup->size_bytes / 1024, backup->path);
  } else {
    log::error(kLogTarget, "S041b: saatlik otomatik yedek/doğrulama hatası: {}", backup.error().chain());
  }

  // After every attempt, whatever its outcome.
  try {
    // Has its own try block because an exception leaving the thread's function would terminate the
    // program.
    if (auto checkpoint = pos::wal_checkpoint(*ctx.db)) {
      log::debug(kLogTarget, "B99: WAL checkpoint (TRUNCATE) tamam");
    } else {
      log::debug(kLogTarget, "B99: WAL checkpoint atlandı: {}", checkpoint.error().chain());
    }
  } catch (const std::exception& e) {
    log::warn(kLogTarget, "B99: WAL checkpoint görevi çalışmadı: {}", e.what());
  }
}

// Sleeps first, so the first backup comes one interval after the start. The thread keeps a
// reference to the context, which must outlive it.
std::jthread start_hourly_backup_loop(AppContext& ctx, std::chrono::milliseconds interval) {
  return std::jthread([&ctx, interval](std::stop_token stop) {
    while (sleep_unless_stopped(stop, interval)) hourly_backup_pass(ctx);
  });
}

}  // namespace morvika::app
