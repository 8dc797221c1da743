// Backups of the point-of-sale database: one-file copies taken with VACUUM INTO while the program runs,
// kept in the backup directory and, when the user chose one, in a second directory, thinned out by a fixed
// retention rule; their verification (size, SHA-256, SQLite integrity check); and the restore request,
// which only writes the restore marker (the copy is made at the next start, see restore.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/shared_db.hpp"
#include "pos/backup/restore_gap.hpp"
#include "pos/records/answers.hpp"
#include "util/clock.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

namespace fs = std::filesystem;

// The result of verifying one backup file.
struct BackupCheck {
  std::string path;
  std::uint64_t size_bytes = 0;
  std::string sha256;               // 64 lower-case hex digits
  std::optional<bool> checksum_ok;  // none: no expected digest was given
  bool integrity_ok = false;        // a sound SQLite file that is this program's database
  // Why a sound SQLite file is not restorable here (another program's database, or a newer schema); not
  // part of the answer, which shows it as `integrity_ok` false.
  std::optional<std::string> not_ours;

  static constexpr std::string_view kRecordName = "BackupCheck";
  template <class V>
  static void fields(V& v) {
    v.required("path", &BackupCheck::path);
    v.required("size_bytes", &BackupCheck::size_bytes);
    v.required("sha256", &BackupCheck::sha256);
    v.optional("checksum_ok", &BackupCheck::checksum_ok);
    v.required("integrity_ok", &BackupCheck::integrity_ok);
  }
  friend bool operator==(const BackupCheck&, const BackupCheck&) = default;
};

// The restore marker: which backup to put in place at the next start, and the digest it had when the
// restore was requested. A marker without a digest (or with null) is restored on its integrity alone.
struct PendingRestore {
  std::string backup_path;
  std::optional<std::string> sha256;

  static constexpr std::string_view kRecordName = "PendingRestore";
  template <class V>
  static void fields(V& v) {
    v.required("backup_path", &PendingRestore::backup_path);
    v.optional("sha256", &PendingRestore::sha256);
  }
  friend bool operator==(const PendingRestore&, const PendingRestore&) = default;
};

inline constexpr std::string_view kBackupPrefix = "pos-";
inline constexpr std::string_view kSafetyCopyPrefix = "pre-restore-";
// A backup is written under its name with this suffix and renamed once complete, so that an interrupted
// backup never leaves a file that counts as one.
inline constexpr std::string_view kBackupTempSuffix = ".partial";

// The digest a backup had when it was made is kept beside it under its name with this suffix: a restore
// checks the file against it, so that a backup edited since is refused.
inline constexpr std::string_view kBackupSumSuffix = ".sha256";

// "pos-" and the machine's local date and time of `t` to the minute ("%Y-%m-%d-%H%M") and ".db".
std::string backup_file_name(SysTime t);
// Where a backup taken at `t` goes in `dir`: backup_file_name for the first of a minute; a later one of the
// same minute takes "-2", "-3", … before ".db", so that a backup never replaces another.
fs::path free_backup_path(const fs::path& dir, SysTime t);
// The instant such a name stands for, read back on the machine's clock as it was written, in the store form
// ("+00:00"), so that it can be shown on the tenant's clock like every other time; none for a name of any
// other form (a file copied in by hand) or a minute the machine's clock never showed.
std::optional<std::string> backup_name_time(std::string_view file_name);
// Oldest first: by name, the later backups of one minute ("-2", "-3", … "-10") after its first.
bool backup_older(const fs::path& a, const fs::path& b);

// The file's SHA-256 as 64 lower-case hex digits; "yedek okunamadi: {path}" with the read error as cause.
Result<std::string> sha256_file(const fs::path& path);

// The regular files of `dir` whose valid UTF-8 names begin with `prefix` and end in ".db". Symbolic links
// are not followed (a link could show or remove a file outside the directory), empty files are never a
// database copy, and unreadable entries are skipped. Only a directory that cannot be listed is an error.
Result<std::vector<fs::path>> list_prefixed_db_files(const fs::path& dir, std::string_view prefix);
// The backup files of `dir` ("pos-…db").
Result<std::vector<fs::path>> list_backup_files(const fs::path& dir);

// Where the digest of `backup` taken when it was made is kept.
fs::path backup_sum_path(const fs::path& backup);
// That digest (lower case), none when the backup has none (made by hand or by an older program).
std::optional<std::string> kept_backup_sha256(const fs::path& backup);
// Refuses `actual` (the digest of the bytes about to be restored) unless it is the digest kept for `backup`
// when it was made.
Status check_kept_sha256(const fs::path& backup, std::string_view actual);

// What a backup says of where it comes from and what it has queued for the cloud.
struct BackupOrigin {
  std::optional<std::int64_t> tenant_id;
  std::optional<std::string> device_id;
  std::vector<std::string> outbox_keys;  // every key of its outbox, sorted
};
// Read from a verified backup image (see verify_backup_image) or a backup file.
Result<BackupOrigin> read_backup_origin(std::string& image);
// The same from a backup file that is a sound database of this program (refused with the reasons
// request_restore gives otherwise).
Result<BackupOrigin> read_restorable_backup_origin(const fs::path& path);
// What `till` holds that the backup at `path` lacks (restore_gap), read from one reading of the file.
Result<RestoreGap> restore_gap_of_backup(db::Db& till, const fs::path& path);
// A backup of another business is never put in place: its sales and numbering are not this till's. A till
// without a business yet (a replaced one) takes any.
Status check_same_tenant(std::optional<std::int64_t> live_tenant, std::optional<std::int64_t> backup_tenant);

// Keeps the 7 newest backups of `dir` and the newest one of each of the 7 most recent dates in their names;
// deletes the other backup files and never touches files of other names. A file that cannot be deleted is
// logged and skipped; the error is that of listing the directory.
Status prune_backups(const fs::path& dir);

// Removes what interrupted backups left in `dir` (files named like a backup with the temporary suffix);
// answers how many were removed.
std::size_t remove_stale_backup_temps(const fs::path& dir);

// Takes a backup into `backups_dir` while holding the database lock for the whole run (copy, retention and
// digest included), copies it to the second directory of the settings when one is set, applies the
// retention rule in both places and records `last_backup_at` (and `last_backup_extra_ok`). Fails only when
// the directory cannot be made or the copy itself fails; trouble with the second directory, the retention,
// the meta keys or the digest is reported in the answer or the log. Each copy is written to a temporary
// name, flushed to the disk and renamed, and is private to the user (0600). Blocks: call it off the
// interface thread.
Result<BackupInfo> create_backup(const db::SharedDb& shared, const fs::path& backups_dir);
// The same into the application's backup directory.
Result<BackupInfo> create_backup(const db::SharedDb& shared);

// A backup file's bytes, read whole through one opening of `path`. A link at `path` is not followed, and a
// FIFO, device or socket is refused before a byte is read ("yedek okunamadi: {path}: normal bir dosya
// değil"): a name swapped for a FIFO would otherwise hold the caller for ever. A missing file gives
// "yedek dosyasi bulunamadi: {path}"; a path holding a NUL byte is refused.
Result<std::string> read_backup_image(const fs::path& path);

// Verifies the bytes read from `path` (read_backup_image): size, digest (compared with `expected` ignoring
// letter case when given) and SQLite's integrity check on a read-only connection over those very bytes (no
// database lock, no second opening of the path, and no -wal beside the file consulted: what passes is what
// a restore would put in place). A file that is not a database is not an error: it fails the integrity
// check, and so does a sound SQLite file that is not this program's database (no `meta` or core tables, or
// a `user_version` outside 1 to the version this program writes), with the reason in `not_ours`. `image` is
// as it was read once this returns (its header may be changed while it is checked).
Result<BackupCheck> verify_backup_image(const fs::path& path, std::string& image,
                                        const std::optional<std::string>& expected);

// read_backup_image and verify_backup_image.
Result<BackupCheck> verify_backup_file(const fs::path& path, const std::optional<std::string>& expected);

// Verifies the backup (a file that is not this program's database is refused with the reason, and so is
// one whose digest is not the one kept when it was made) and writes the restore marker that the next start
// acts on.
Result<PendingRestore> request_restore(const fs::path& marker_path, const fs::path& backup_path,
                                       const std::optional<std::string>& expected);

// The marker's text: one compact JSON object {"backup_path":…,"sha256":…}.
std::string write_pending_restore(const PendingRestore& restore);

// Refuses a second backup directory that is a file-system or drive root, the home directory itself, or a
// system directory or one below it, a text holding a NUL byte, and anything `check_folder_path` refuses (a
// relative path, controls, direction marks). An empty text (no second directory) passes. Nothing is created.
Status validate_backup_extra_dir(std::string_view text);

// "PRAGMA wal_checkpoint(TRUNCATE)" under the database lock; only a database error (or no result row)
// fails it, a checkpoint blocked by a reader does not.
Status wal_checkpoint(const db::SharedDb& shared);

}  // namespace morvika::pos
