/*
 * Builds the application's paths from the environment at each call and, on the way to the
 * configuration directory, brings over an older agent's files. An absolute XDG variable wins over
 * the home directory's default, but most paths still need a home and otherwise come back empty or
 * relative to the working directory. The configuration paths all pass through config_dir(), which
 * creates the directory and runs the copy once per process under a mutex. The data and cache paths
 * don't touch that state.
 */
#include "config/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "logging/log.hpp"
#include "util/file.hpp"

namespace morvika::config {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::config::paths";
constexpr std::string_view kAppName = "Morvika";
constexpr std::string_view kLegacyAppName = "Print Agent";

// A relative value counts as unset: with XDG_CONFIG_HOME=conf, config_base() goes on to ~/.config,
// so the result doesn't depend on the working directory.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> config_base() {
  if (auto x = absolute_env("XDG_CONFIG_HOME")) return x;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config";
}

std::optional<fs::path> data_base() {
  if (auto x = absolute_env("XDG_DATA_HOME")) return x;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<fs::path> app_config_dir(std::string_view app) {
  // A home is required even when XDG_CONFIG_HOME alone would give the base, so without one
  // config_dir() answers "." whatever that variable says.
  if (!home_dir()) return std::nullopt;
  auto base = config_base();
  if (!base) return std::nullopt;
  return *base / project_dir_name(app);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Only the configuration and the database with its companions move over; nothing else of the old agent.
bool legacy_file_wanted(std::string_view name) {
  if (name == "config.json") return true;
  if (name.size() > 2 && ends_with(name, ".db")) return true;
  // SQLite's "-wal" file can hold committed transactions that the ".db" file doesn't have yet, so
  // leaving it behind could lose data.
  if (name.size() >= 7 && (ends_with(name, ".db-wal") || ends_with(name, ".db-shm"))) return true;
  return false;
}

void migrate_legacy_config_dir() {
  auto new_dir = app_config_dir(kAppName);
  auto old_dir = app_config_dir(kLegacyAppName);
  if (!new_dir || !old_dir || *new_dir == *old_dir) return;
  std::error_code ec;
  // A config.json in the new directory means it is already in use, and nothing is copied.
  // symlink_status looks at the link itself, so even a dangling link counts as present.
  if (fs::exists(fs::symlink_status(*new_dir / "config.json", ec))) return;
  if (!fs::exists(fs::symlink_status(*old_dir / "config.json", ec))) return;
  if (auto made = create_private_dirs(*new_dir); !made) {
    log::warn(kLogTarget, "legacy migration: yeni dizin olusturulamadi: {}", made.error().chain());
    return;
  }
  fs::directory_iterator it(*old_dir, ec);
  if (ec) {
    log::warn(kLogTarget, "legacy migration: eski dizin okunamadi: {}", ec.message());
    return;
  }
  int copied = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Each entry gets its own error code, so one unreadable or uncopyable file is skipped while ec
    // keeps reporting on the walk itself.
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || entry_ec) continue;  // follows symbolic links
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || !legacy_file_wanted(name)) continue;
    fs::path target = *new_dir / name;
    // A file already in the new directory is never overwritten, nor is it counted as copied.
    if (fs::exists(fs::symlink_status(target, entry_ec))) continue;
    fs::copy_file(it->path(), target, fs::copy_options::none, entry_ec);
    if (entry_ec) {
      log::warn(kLogTarget, "legacy migration: '{}' kopyalanamadi: {}", name, entry_ec.message());
      continue;
    }
    // The old agent's files may be readable by anyone; their copies are not.
    tighten_private_tree(target);
    ++copied;
  }
  if (copied > 0) {
    log::info(kLogTarget, "legacy migration: 'Durnavi Print Agent' -> 'Zelvano Morvika' icin {} dosya tasindi ({} -> {})",
              copied, old_dir->string(), new_dir->string());
  }
}

std::mutex& migration_mutex() {
  static std::mutex m;
  return m;
}
bool migration_done = false;  // guarded by migration_mutex

}  // namespace

std::optional<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home);
  // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
  // pw_dir points into buf, and the returned path takes its own copy.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr && pw.pw_dir != nullptr &&
      *pw.pw_dir != '\0')
    return fs::path(pw.pw_dir);
  return std::nullopt;
}

// "Print Agent" becomes "printagent" and "Morvika" becomes "morvika". The cast to unsigned char
// matters because std::tolower is undefined for negative values other than EOF.
std::string project_dir_name(std::string_view app_name) {
  std::string out;
  for (char c : app_name) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

fs::path config_dir() {
  auto dir = app_config_dir(kAppName);
  if (!dir) return fs::path(".");
  (void)create_private_dirs(*dir);
  {
    // Callers that arrive while the copy runs wait for it, so nobody sees a half-copied directory.
    std::lock_guard lock(migration_mutex());
    if (!migration_done) {
      // Set before the copy runs, so an attempt that fails is not repeated by later calls in this
      // process.
      migration_done = true;
      migrate_legacy_config_dir();
    }
  }
  return *dir;
}

// Asking for any of these paths can create the configuration directory and start the copy; the
// named file or directory itself is not created.
fs::path config_file_path() { return config_dir() / "config.json"; }
fs::path db_path() { return config_dir() / "durnavi_pos.db"; }
fs::path device_token_fallback_path() { return config_dir() / "device_token.secret"; }
fs::path pending_restore_path() { return config_dir() / "pending_restore.json"; }
fs::path backups_dir() { return config_dir() / "backups"; }

fs::path data_dir() {
  // As for the configuration, XDG_DATA_HOME alone is not enough: the home is checked first.
  if (!home_dir()) return fs::path(".");
  auto base = data_base();
  if (!base) return fs::path(".");
  return *base / project_dir_name(kAppName);
}

fs::path logs_dir() {
  fs::path dir = home_dir() ? data_dir() / "logs" : fs::path("./logs");
  (void)create_private_dirs(dir);
  return dir;
}

std::optional<fs::path> user_config_home() {
  if (!home_dir()) return std::nullopt;
  return config_base();
}

std::optional<fs::path> app_cache_dir() {
  if (!home_dir()) return std::nullopt;
  if (auto x = absolute_env("XDG_CACHE_HOME")) return *x / kAppIdentifier;
  return *home_dir() / ".cache" / kAppIdentifier;
}

std::optional<fs::path> product_image_dir() {
  auto cache = app_cache_dir();
  if (!cache) return std::nullopt;
  return *cache / "urun-gorsel";
}

fs::path device_binding_dir() { return home_dir() ? data_dir() / "device-binding" : fs::path("./device-binding"); }

void reset_legacy_migration_for_testing() {
  std::lock_guard lock(migration_mutex());
  migration_done = false;
}

}  // namespace morvika::config
