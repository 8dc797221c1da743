// Putting a requested restore in place at start-up, before any connection to the database exists.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "db/db.hpp"
#include "pos/backup/restore_gap.hpp"
#include "util/result.hpp"

namespace morvika::pos {

namespace fs = std::filesystem;

inline constexpr size_t kSafetyCopiesKept = 5;

struct RestoreOutcome {
  std::string backup_path;              // the backup now in place
  std::optional<fs::path> safety_copy;  // the copy of the database it replaced; none when there was none
  std::int64_t dropped = 0;             // unsent outbox rows of the replaced database the backup lacks
  RestoreGap lacking;                   // the sales, payments, refunds and closes the backup lacks
};

// What staff are told at the next start after a restore (meta key "restore_notice", a JSON object of these
// fields), until they close it.
inline constexpr std::string_view kRestoreNoticeKey = "restore_notice";

// The cloud ids (comma-separated) of the checks that restores went back past: the till has none of them, while
// the cloud may still send their QR orders and online money for tables now seating others.
inline constexpr std::string_view kChecksGoneByRestoreKey = "checks_gone_by_restore";

// The audit rows written by the restore itself (refused, forced, applied, failed): carried into the restored
// database.
inline constexpr std::string_view kRestoreAppliedAction = "restore_backup_applied";
inline constexpr std::string_view kRestoreFailedAction = "restore_backup_failed";

// From the moment a restore takes the marker until it is over, it keeps beside the marker (under the marker's
// name with this suffix) which backup it puts in place and under which attempt; a failure adds why. So a
// restore that fails at start, or that a killed program leaves half-way, is still told once the store is
// open (restore_report_unapplied).
inline constexpr std::string_view kRestoreRecordSuffix = ".applying";
// What staff are told of a restore the program was stopped in the middle of.
inline constexpr std::string_view kRestoreInterrupted = "geri yükleme yarıda kesildi (program kapandı)";

// The steps of a restore under way, in order. A hook given to apply_pending_restore sees each as it is
// reached: tests stop the program there, as a power cut or a kill -9 would.
enum class RestoreStep { record_written, safety_copy_made, restored_file_written, sidecars_aside, renamed };
using RestoreStepHook = std::function<void(RestoreStep)>;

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
// dropped, which sales, payments, refunds and closes it took off the till with their money by method, where
// the safety copy is), this till's device id (a backup another till made does not make this
// one that till), and every counter the replaced database had taken further than the backup: the id
// sequences, the order numbers and the revisions of the rows the cloud knows by "id and revision" (see
// restore_revision_columns), so that no new row, order number or change takes the id, number or outbox key
// of one the restore dropped; the fiscal events the replaced database had already exported, so that the
// fiscal files are not given them twice; and its outbox rows the cloud has, or may have, taken that the backup
// holds as never sent: they keep the content the cloud took under their key, are noted as sent
// ("geri yüklemeden önce buluta gönderilmişti") so that no later change rewrites them in place, and go once
// more to learn the cloud's ids again. The live database is replaced as a whole by a rename: a copy that fails leaves
// it and its -wal/-shm files as they were, and a successful one leaves no old -wal/-shm to be replayed onto
// the restored file. What a restore that was stopped half-way left beside the live database (the restored
// file not yet in place, the live -wal/-shm moved aside) is put right first, whether or not a marker waits.
Result<std::optional<RestoreOutcome>> apply_pending_restore(const fs::path& db_path, const fs::path& marker_path,
                                                            const RestoreStepHook& hook = {});

// Once the store is open: a restore that did not happen (refused at start, or stopped half-way by a killed
// program) is told to staff on the notice with its reason, and recorded in the audit log as
// "restore_backup_failed"; its record then goes. Answers the reason told, none when there was nothing to
// tell (no record, or the restore was in place before the program stopped). Opens its own transaction.
Result<std::optional<std::string>> restore_report_unapplied(db::Db& db, const fs::path& marker_path);

// A counter of a row that goes into the key under which a change of the row reaches the cloud: the table,
// its key column, the revision column, and the acknowledgement the outbox records for a revision sent
// ("{ack}.rev{n}" for entity `entity`), empty where none is recorded.
struct RevisionColumn {
  std::string_view table;
  std::string_view key;
  std::string_view rev;
  std::string_view entity;
  std::string_view ack;
};
std::span<const RevisionColumn> restore_revision_columns();

}  // namespace morvika::pos
