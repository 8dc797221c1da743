/*
 * Runs the restore steps of `pos` at start-up and turns each outcome into at most one log line, so
 * no error result reaches the caller. Applying works on paths alone; reporting needs the opened
 * store.
 */
#include "background/startup_restore.hpp"

#include "config/paths.hpp"
#include "logging/log.hpp"
#include "pos/backup/restore.hpp"
#include "util/json.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::setup";

std::string optional_path_text(const std::optional<std::filesystem::path>& p) {
  if (!p) return "None";
  return fmt::format("Some({})", debug_quote(p->string()));
}

}  // namespace

void apply_pending_restore_at_start(const std::filesystem::path& db_path, const std::filesystem::path& marker_path,
                                    const pos::RestoreStepHook& hook) {
  auto outcome = pos::apply_pending_restore(db_path, marker_path, hook);
  if (!outcome) {
    log::error(kLogTarget, "S041b: bekleyen geri yükleme uygulanamadı: {}", outcome.error().chain());
    return;
  }
  // Success with an empty optional means there was no restore to apply, so nothing is logged.
  if (!*outcome) return;
  log::info(kLogTarget, "S041b: yedek geri yüklendi ({}); güvenlik kopyası: {}", (*outcome)->backup_path,
            optional_path_text((*outcome)->safety_copy));
}

void apply_pending_restore_at_start() {
  apply_pending_restore_at_start(config::db_path(), config::pending_restore_path());
}

void report_unapplied_restore_at_start(db::SharedDb& db, const std::filesystem::path& marker_path) {
  // Held until the function returns, because the report works on the locked database.
  auto guard = db.lock();
  auto told = pos::restore_report_unapplied(*guard, marker_path);
  if (!told) {
    log::error(kLogTarget, "S041b: yapilamayan geri yukleme bildirilemedi: {}", told.error().chain());
    return;
  }
  // The Result wraps an optional: the first star opens the Result, the second gives the text to
  // log.
  if (*told) log::warn(kLogTarget, "S041b: geri yükleme yapılmadı, personele bildirildi: {}", **told);
}

}  // namespace morvika::app
