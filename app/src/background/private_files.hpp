// The start-up pass over the application's files: what an earlier version or an interrupted backup left
// readable by others, or half written, is put right before the program works with it.
#pragma once

#include "db/shared_db.hpp"

namespace morvika::app {

// The configuration and local data directories and everything in them lose their group and other
// permission bits (directories 0700, files 0600). Runs before the store is opened.
void tighten_app_files();

// Once the store is open: removes the temporary files of interrupted backups from the backup directory and
// the second backup directory of the settings, and tightens the backup files in the second directory (the
// directory itself is the user's and keeps its mode).
void tidy_backup_dirs(const db::SharedDb& shared);

}  // namespace morvika::app
