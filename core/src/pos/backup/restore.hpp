// Putting a requested restore in place at start-up, before any connection to the database exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace morvika::pos {

namespace fs = std::filesystem;

inline constexpr size_t kSafetyCopiesKept = 5;

struct RestoreOutcome {
  std::string backup_path;              // the backup now in place
  std::optional<fs::path> safety_copy;  // the copy of the database it replaced; none when there was none
  std::int64_t dropped = 0;             // unsent outbox rows of the replaced database the backup lacks
};

// What staff are told at the next start after a restore (meta key "restore_notice", a JSON object of these
// fields), until they close it.
inline constexpr std::string_view kRestoreNoticeKey = "restore_notice";

// The audit rows written by the restore itself (refused, forced, applied): carried into the restored database.
inline constexpr std::string_view kRestoreAppliedAction = "restore_backup_applied";

// Consumes the restore marker at `marker_path` (deleted before it is even parsed, so a restore is tried at
// most once), reads the backup once and checks those bytes again (they must be a sound database of this
// program, see verify_backup_image), keeps a private (0600) safety copy of the live database at `db_path`
// (and of its -wal and -shm files) beside it, keeping the five newest such copies, and puts those same bytes
// in place. None when there is no marker. A backup whose digest is not the one kept when it was made, or
// that belongs to another business than the live database, is refused.
//
// Before the restored file takes the live one's name, what the restore must not lose is written into it:
// the audit rows of the restore (refused and forced attempts with their approvers, and one for the restore
// itself naming the safety copy), the notice staff see at the next start (how many unsent rows the restore
// dropped, where the safety copy is), and the id sequences raised to the highest the replaced database ever
// used, so that no new row takes the id, and with it the outbox key, of a row the restore dropped. The live database is
// replaced as a whole by a rename: a copy that fails leaves it and its -wal/-shm files as they were, and a successful
// one leaves no old -wal/-shm to be replayed onto the restored file.
Result<std::optional<RestoreOutcome>> apply_pending_restore(const fs::path& db_path, const fs::path& marker_path);

}  // namespace morvika::pos
