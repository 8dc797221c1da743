// The start-up step that puts a requested restore in place before the store is opened.
#pragma once

#include <filesystem>

#include "db/shared_db.hpp"
#include "pos/backup/restore.hpp"

namespace morvika::app {

// Applies the pending restore (if a marker is there) and logs its outcome; a failed restore is logged and
// start-up goes on with the database that was there. `hook` sees each step of a restore under way.
void apply_pending_restore_at_start(const std::filesystem::path& db_path, const std::filesystem::path& marker_path,
                                    const pos::RestoreStepHook& hook = {});
// The same with the application's database and marker paths.
void apply_pending_restore_at_start();

// Once the store is open: a restore that did not happen is told on the notice and in the audit log (see
// restore_report_unapplied); a failure to tell it is logged, and it is told at the next start.
void report_unapplied_restore_at_start(db::SharedDb& db, const std::filesystem::path& marker_path);

}  // namespace morvika::app
