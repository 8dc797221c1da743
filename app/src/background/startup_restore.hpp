// The start-up step that puts a requested restore in place before the store is opened.
#pragma once

#include <filesystem>

namespace morvika::app {

// Applies the pending restore (if a marker is there) and logs its outcome; a failed restore is logged and
// start-up goes on with the database that was there.
void apply_pending_restore_at_start(const std::filesystem::path& db_path, const std::filesystem::path& marker_path);
// The same with the application's database and marker paths.
void apply_pending_restore_at_start();

}  // namespace morvika::app
