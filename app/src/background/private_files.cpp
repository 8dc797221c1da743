/*
 * Narrows file permissions and clears leftover backup temporaries at start-up, in two steps on
 * either side of the store's opening. The first needs only the configured paths; the second takes
 * the extra backup directory from the stored settings.
 */
#include "background/private_files.hpp"

#include <optional>

#include "config/paths.hpp"
#include "logging/log.hpp"
#include "pos/backup/backup.hpp"
#include "pos/store/settings.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "zelvano_morvika::setup";

// Silent when nothing changed, so a start that finds the permissions already narrow adds no log
// line.
void tighten(const fs::path& root) {
  if (std::size_t changed = tighten_private_tree(root); changed > 0)
    log::info(kLogTarget, "dosya izinleri daraltildi (yalniz kullanici): {} girdi, {}", changed, root.string());
}

// The lock covers only the loading of the settings, not the directory work that follows. Unset and
// whitespace-only values both mean no second directory.
std::optional<fs::path> second_backup_dir(const db::SharedDb& shared) {
  std::optional<std::string> dir;
  {
    auto db = shared.lock();
    dir = pos::pos_settings_load(*db).backup_extra_dir;
  }
  if (!dir) return std::nullopt;
  std::string_view trimmed = trim_ws(*dir);
  if (trimmed.empty()) return std::nullopt;
  return fs::path(std::string(trimmed));
}

}  // namespace

void tighten_app_files() {
  // Without a home both are the working directory, which is not the application's to change.
  if (!config::home_dir()) return;
  tighten(config::config_dir());
  tighten(config::data_dir());
}

void tidy_backup_dirs(const db::SharedDb& shared) {
  pos::remove_stale_backup_temps(config::backups_dir());
  auto extra = second_backup_dir(shared);
  if (!extra) return;
  pos::remove_stale_backup_temps(*extra);
  if (auto files = pos::list_backup_files(*extra)) {
    for (const fs::path& file : *files) tighten(file);
  }
}

}  // namespace morvika::app
