// Where the application keeps its files. Every call recomputes its path from the environment (HOME, the
// XDG variables, the password entry), so a deleted directory is recreated by the next call.
#pragma once

#include <filesystem>
#include <optional>

namespace morvika::config {

namespace fs = std::filesystem;

// The user's home directory: HOME when set and not empty, else the password entry's; none when neither.
std::optional<fs::path> home_dir();

// Configuration directory of the application ("morvika" under XDG_CONFIG_HOME or ~/.config); "." when the
// platform offers no home. Creates it and, once per process, copies the earlier print agent's files.
fs::path config_dir();

fs::path config_file_path();            // config.json
fs::path db_path();                     // durnavi_pos.db
fs::path device_token_fallback_path();  // device_token.secret
fs::path pending_restore_path();        // pending_restore.json
fs::path backups_dir();                 // backups (created by its users)

// Local data directory ("morvika" under XDG_DATA_HOME or ~/.local/share); "." when there is no home.
// Not created here.
fs::path data_dir();
fs::path logs_dir();            // data_dir()/logs, created; "./logs" without a home
fs::path device_binding_dir();  // data_dir()/device-binding, not created; "./device-binding" without a home

// The application's identifier, after which the window shell names its per-application directories.
inline constexpr std::string_view kAppIdentifier = "com.zelvano.morvika";

// The user's configuration base directory (XDG_CONFIG_HOME, else ~/.config); none without a home.
std::optional<fs::path> user_config_home();
// The application's cache directory: the identifier under XDG_CACHE_HOME, else under ~/.cache; none without
// a home. Not created here.
std::optional<fs::path> app_cache_dir();
// Where downloaded product images are kept: "urun-gorsel" in the application's cache directory.
std::optional<fs::path> product_image_dir();

// The project directory name of an application name: split at white space, lower-cased, joined.
std::string project_dir_name(std::string_view app_name);

// Lets the next config_dir() call run the legacy copy again. For tests.
void reset_legacy_migration_for_testing();

}  // namespace morvika::config
