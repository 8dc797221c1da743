#include "pos/backup/backup.hpp"

#include <fcntl.h>
#include <fmt/ranges.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "config/paths.hpp"
#include "logging/log.hpp"
#include "pos/backup/file_ops.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/migrate.hpp"
#include "pos/store/settings.hpp"
#include "util/crypto.hpp"
#include "util/file.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using backup_detail::io_error;

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::backup";

// Backups kept by the retention rule: the newest ones, and the newest one of each of the most recent dates.
constexpr size_t kKeepNewest = 7;
constexpr size_t kKeepDates = 7;
// The date part of a backup name after "pos-": "YYYY-MM-DD".
constexpr size_t kDateKeyBytes = 10;

std::optional<fs::path> second_backup_dir(db::Db& db) {
  auto dir = pos_settings_load(db).backup_extra_dir;
  if (!dir) return std::nullopt;
  auto trimmed = trim_ws(*dir);
  if (trimmed.empty()) return std::nullopt;
  return fs::path(std::string(trimmed));
}

// Tables every database this program ever wrote has: the settings and identity, the staff and PINs, the
// sales and the outbox. A file without them would start the till empty and with PIN protection off.
constexpr std::string_view kCoreTables[] = {"meta", "staff", "sessions", "orders", "order_items", "sync_queue"};

fs::path temp_path_of(const fs::path& final) {
  fs::path temp = final;
  temp += std::string(kBackupTempSuffix);
  return temp;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// `dir` / `name` ("….db") when neither a file nor a kept digest holds that name, else the first of "-2",
// "-3", … before ".db" that is free. A digest without its file is still that backup's name; a link there is
// no backup (it is replaced, never written through).
fs::path first_free_name(const fs::path& dir, std::string_view name) {
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    const auto kind = fs::symlink_status(p, ec).type();
    return (kind != fs::file_type::not_found && kind != fs::file_type::symlink) ||
           fs::exists(fs::symlink_status(backup_sum_path(p), ec));
  };
  fs::path path = dir / std::string(name);
  const std::string_view stem = name.substr(0, name.size() - 3);
  for (std::uint64_t n = 2; taken(path); ++n) path = dir / fmt::format("{}-{}.db", stem, n);
  return path;
}

// Copies the backup under its own name into the second directory (through a temporary name there, so
// that an interrupted copy is never taken for a backup); the copy's path. The second directory may be a
// shared one: whatever somebody put at the temporary name, a link above all, is replaced and never written
// through.
Result<fs::path> copy_to_second_dir(const fs::path& backup, const fs::path& dir) {
  if (auto made = create_private_dirs(dir); !made)
    return fail(Error(fmt::format("ikinci yedek dizini olusturulamadi: {}", dir.string()), made.error()));
  if (!backup.has_filename()) return fail("yedek dosya adi cozulemedi");
  // Another backup there under this name (one of another till sharing the directory) is kept too.
  fs::path dest = first_free_name(dir, backup.filename().string());
  fs::path temp = temp_path_of(dest);
  auto copied = backup_detail::copy_file_synced(backup, temp);
  if (copied) {
    if (auto digest = kept_backup_sha256(backup)) copied = write_file_atomic(backup_sum_path(dest), *digest);
  }
  if (copied) copied = rename_into_place(temp, dest);
  if (!copied) {
    remove_quietly(temp);
    return fail(Error(fmt::format("ikinci dizine kopyalama basarisiz: {}", dest.string()), copied.error()));
  }
  return dest;
}

// The database copy itself: VACUUM INTO an empty private file under the temporary name, flushed to the
// disk, then renamed over the final name.
Status write_backup_file(db::Db& db, const fs::path& path) {
  fs::path temp = temp_path_of(path);
  // VACUUM INTO accepts an existing empty file, which keeps the copy private from its first byte.
  if (auto created = replace_with_new_file(temp); !created)
    return fail(Error(fmt::format("VACUUM INTO basarisiz: {}", path.string()), created.error()));

  // The target is a bound parameter, so any quote in the path is taken literally.
  auto vacuum = [&]() -> Status {
    auto st = TRY(db.prepare_uncached("VACUUM INTO ?1"));
    st.bind(1, temp.string());
    return st.run();
  }();
  if (!vacuum) {
    remove_quietly(temp);
    return fail(Error(fmt::format("VACUUM INTO basarisiz: {}", path.string()), vacuum.error()));
  }
  if (auto synced = sync_file(temp); !synced) {
    remove_quietly(temp);
    return fail(Error(fmt::format("yedek dosyasi diske yazilamadi: {}", path.string()), synced.error()));
  }
  // The digest is kept before the copy takes its name: every backup that counts as one has it.
  auto digest = sha256_file_hex(temp);
  Status kept = digest ? write_file_atomic(backup_sum_path(path), *digest) : Status(fail(digest.error()));
  if (!kept) {
    remove_quietly(temp);
    return fail(Error(fmt::format("yedek sağlama toplamı kaydedilemedi: {}", path.string()), kept.error()));
  }
  if (auto placed = rename_into_place(temp, path); !placed) {
    remove_quietly(temp);
    return fail(Error(fmt::format("yedek dosyasi yerine konamadi: {}", path.string()), placed.error()));
  }
  return {};
}

// Whether a sound SQLite file is a database of this program that it can open: the core tables are
// there and the schema version is one it knows.
Status check_our_database(db::Db& db) {
  constexpr std::string_view kNotOurs = "yedek dosyası bu programın veritabanı değil";
  std::vector<std::string_view> missing;
  for (std::string_view table : kCoreTables) {
    auto found = db.query_value<std::int64_t>("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", table);
    if (!found) return fail(Error(std::string(kNotOurs), found.error()));
    if (!*found) missing.push_back(table);
  }
  if (!missing.empty())
    return fail(Error(std::string(kNotOurs), Error(fmt::format("eksik tablolar: {}", fmt::join(missing, ", ")))));
  auto version = db.query_value<std::int64_t>("PRAGMA user_version");
  if (!version) return fail(Error(std::string(kNotOurs), version.error()));
  std::int64_t v = version->value_or(0);
  if (v < 1) return fail(Error(std::string(kNotOurs), Error(fmt::format("şema sürümü {}", v))));
  if (v > kSchemaVersion)
    return fail("yedek daha yeni bir sürümden: şema sürümü {}, bu program en çok {} sürümünü açabilir", v,
                kSchemaVersion);
  return {};
}

// SQLite does not open a database image from memory whose header says WAL mode (the file-format bytes 18
// and 19 are 2; a database copied by hand from a running till is one). For as long as the image is checked
// they say rollback mode, which changes nothing in its pages, and afterwards the file's own bytes are back.
class RollbackModeWhileChecked {
 public:
  explicit RollbackModeWhileChecked(std::string& image) : image_(image) {
    static constexpr std::string_view kMagic("SQLite format 3\0", 16);
    patched_ =
        image.size() >= 100 && std::string_view(image).starts_with(kMagic) && image[18] == kWal && image[19] == kWal;
    if (patched_) image[18] = image[19] = kRollback;
  }
  ~RollbackModeWhileChecked() {
    if (patched_) image_[18] = image_[19] = kWal;
  }
  RollbackModeWhileChecked(const RollbackModeWhileChecked&) = delete;
  RollbackModeWhileChecked& operator=(const RollbackModeWhileChecked&) = delete;

 private:
  static constexpr char kRollback = 1;
  static constexpr char kWal = 2;
  std::string& image_;
  bool patched_ = false;
};

// A read-only connection over `image` in memory, so that every query sees exactly those bytes and nothing
// on the disk. The image must outlive the connection. Read-only and without a free-on-close, SQLite reads
// the pages where they lie and never writes or frees them.
Result<db::Db> open_image(std::string& image) {
  db::Db db = TRY(db::Db::open(":memory:"));
  auto size = static_cast<sqlite3_int64>(image.size());
  auto* bytes = reinterpret_cast<unsigned char*>(image.data());
  if (sqlite3_deserialize(db.raw(), "main", bytes, size, size, SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
    return fail(Error(sqlite3_errmsg(db.raw())));
  return db;
}

// A backup name's middle ("2026-12-17-1920-2" of "pos-2026-12-17-1920-2.db") split into the minute it names
// and its place among that minute's backups: 1 for the first, N for "-N". Names of other forms are one of
// their own.
std::pair<std::string_view, std::uint64_t> backup_rank(std::string_view name) {
  std::string_view middle = name;
  if (middle.starts_with(kBackupPrefix)) middle.remove_prefix(kBackupPrefix.size());
  if (middle.ends_with(".db")) middle.remove_suffix(3);
  constexpr std::size_t kMinuteBytes = 15;  // "YYYY-MM-DD-HHMM"
  if (middle.size() > kMinuteBytes + 1 && middle[kMinuteBytes] == '-') {
    std::string_view digits = middle.substr(kMinuteBytes + 1);
    auto n = digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string_view::npos
                 ? parse_i64_strict(digits)
                 : std::nullopt;
    if (n && *n >= 2) return {middle.substr(0, kMinuteBytes), static_cast<std::uint64_t>(*n)};
  }
  return {middle, 1};
}

std::string date_key(const fs::path& file) {
  std::string name = file.filename().string();
  return name.substr(kBackupPrefix.size(), kDateKeyBytes);
}

}  // namespace

fs::path backup_sum_path(const fs::path& backup) {
  fs::path p = backup;
  p += std::string(kBackupSumSuffix);
  return p;
}

std::optional<std::string> kept_backup_sha256(const fs::path& backup) {
  auto text = read_file(backup_sum_path(backup));
  if (!text) return std::nullopt;
  std::string digest(trim_ws(*text));
  if (digest.empty()) return std::nullopt;
  std::transform(digest.begin(), digest.end(), digest.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return digest;
}

Status check_kept_sha256(const fs::path& backup, std::string_view actual) {
  auto kept = kept_backup_sha256(backup);
  if (!kept) return fail("yedeğin alındığı anda kaydedilen sağlama toplamı yok — geri yükleme iptal");
  if (!equals_ignore_ascii_case(*kept, actual))
    return fail("yedek alındıktan sonra değiştirilmiş (sağlama toplamı tutmuyor) — geri yükleme iptal");
  return {};
}

Status check_same_tenant(std::optional<std::int64_t> live_tenant, std::optional<std::int64_t> backup_tenant) {
  if (live_tenant && backup_tenant && *live_tenant != *backup_tenant)
    return fail("yedek başka bir işletmeye ait — geri yükleme iptal");
  return {};
}

std::string backup_file_name(SysTime t) {
  return fmt::format("{}{}.db", kBackupPrefix, backup_detail::local_time_text(t, "%Y-%m-%d-%H%M"));
}

fs::path free_backup_path(const fs::path& dir, SysTime t) {
  return first_free_name(dir, backup_file_name(t));
}

bool backup_older(const fs::path& a, const fs::path& b) {
  const std::string na = a.filename().string();
  const std::string nb = b.filename().string();
  auto ra = backup_rank(na);
  auto rb = backup_rank(nb);
  if (ra != rb) return ra < rb;
  return a.native() < b.native();
}

std::optional<std::string> backup_name_time(std::string_view file_name) {
  // "pos-" YYYY "-" MM "-" DD "-" HHMM ".db", digits only, as backup_file_name writes it (and "-N" before
  // ".db" for the later backups of a minute).
  constexpr std::string_view kForm = "dddd-dd-dd-dddd";
  if (!file_name.starts_with(kBackupPrefix) || !file_name.ends_with(".db")) return std::nullopt;
  std::string_view middle = backup_rank(file_name).first;
  if (middle.size() != kForm.size()) return std::nullopt;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = middle[i] >= '0' && middle[i] <= '9';
    if (digit != (kForm[i] == 'd')) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t n) {
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) value = value * 10 + (middle[i] - '0');
    return value;
  };
  auto instant =
      backup_detail::local_minute_instant(number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(13, 2));
  if (!instant) return std::nullopt;
  return format_store(*instant);
}

Result<std::string> sha256_file(const fs::path& path) {
  return sha256_file_hex(path).with_context([&] { return fmt::format("yedek okunamadi: {}", path.string()); });
}

Result<std::vector<fs::path>> list_prefixed_db_files(const fs::path& dir, std::string_view prefix) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(io_error(ec));
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    if (!fs::is_regular_file(fs::symlink_status(it->path(), entry_ec)) || entry_ec) continue;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || !name.starts_with(prefix) || !name.ends_with(".db")) continue;
    auto size = fs::file_size(it->path(), entry_ec);
    if (entry_ec || size == 0) continue;
    out.push_back(it->path());
  }
  return out;
}

Result<std::vector<fs::path>> list_backup_files(const fs::path& dir) {
  return list_prefixed_db_files(dir, kBackupPrefix);
}

std::size_t remove_stale_backup_temps(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // The copy and whatever SQLite kept beside it while writing it ("…db.partial-journal").
    if (!name.starts_with(kBackupPrefix) || name.find(fmt::format(".db{}", kBackupTempSuffix)) == std::string::npos)
      continue;
    std::error_code entry_ec;
    if (fs::is_directory(fs::symlink_status(it->path(), entry_ec))) continue;
    if (fs::remove(it->path(), entry_ec)) {
      ++removed;
      log::info(kLogTarget, "yarim kalmis yedek dosyasi silindi: {}", it->path().string());
    }
  }
  return removed;
}

Status prune_backups(const fs::path& dir) {
  std::vector<fs::path> files = TRY(list_backup_files(dir));
  std::sort(files.begin(), files.end(), backup_older);
  if (files.size() <= kKeepNewest) return {};

  std::vector<bool> keep(files.size(), false);
  for (size_t i = files.size() - kKeepNewest; i < files.size(); ++i) keep[i] = true;
  std::set<std::string> dates;
  for (size_t i = files.size(); i-- > 0 && dates.size() < kKeepDates;) {
    if (dates.insert(date_key(files[i])).second) keep[i] = true;
  }

  for (size_t i = 0; i < files.size(); ++i) {
    if (keep[i]) continue;
    std::error_code ec;
    fs::remove(files[i], ec);
    if (!ec) remove_quietly(backup_sum_path(files[i]));
    if (ec) log::warn(kLogTarget, "eski yedek silinemedi ({}): {}", files[i].string(), io_error(ec).chain());
  }
  return {};
}

Result<BackupInfo> create_backup(const db::SharedDb& shared, const fs::path& backups_dir) {
  // Held to the end: the copy, the retention and the digest see no change made meanwhile.
  auto guard = shared.lock();
  db::Db& db = *guard;
  std::optional<fs::path> extra_dir = second_backup_dir(db);

  if (auto made = create_private_dirs(backups_dir); !made)
    return fail(Error(fmt::format("yedek dizini olusturulamadi: {}", backups_dir.string()), made.error()));

  // Under the lock, the name found free stays free until the copy takes it: no backup replaces another.
  fs::path path = free_backup_path(backups_dir, now());
  TRY(write_backup_file(db, path));

  std::error_code ec;
  BackupInfo info;
  info.path = path.string();
  auto size = fs::file_size(path, ec);
  info.size_bytes = ec ? 0 : static_cast<std::uint64_t>(size);

  if (extra_dir) {
    auto copied = copy_to_second_dir(path, *extra_dir);
    if (copied) {
      if (auto pruned = prune_backups(*extra_dir); !pruned)
        log::warn(kLogTarget, "ikinci dizin yedek temizligi (retention) hatasi ({}): {}", extra_dir->string(),
                  pruned.error().chain());
      info.copied_to = copied->string();
    } else {
      log::warn(kLogTarget, "yedek ikinci dizine kopyalanamadi ({}): {}", extra_dir->string(), copied.error().chain());
      info.extra_error = copied.error().chain();
    }
  }

  if (auto pruned = prune_backups(backups_dir); !pruned)
    log::warn(kLogTarget, "yedek temizligi (retention) hatasi: {}", pruned.error().chain());

  info.created_at = now_store();
  (void)meta_set(db, "last_backup_at", info.created_at);
  if (extra_dir) (void)meta_set(db, "last_backup_extra_ok", info.extra_error ? "0" : "1");

  info.sha256 = kept_backup_sha256(path);
  return info;
}

Result<BackupInfo> create_backup(const db::SharedDb& shared) {
  return create_backup(shared, config::backups_dir());
}

// A backup is opened once and everything is done on the bytes of that one opening: the digest, the
// integrity check and, at start-up, the copy put in place. Opening the path a second time (SQLite opening
// it by name after the digest was taken) would meet whatever was renamed over it meanwhile: a FIFO holds
// that open() for ever, another file gets checked or restored in place of the one hashed. SQLite is given
// the bytes in memory rather than the descriptor: through "/proc/self/fd/N" it resolves the link back to
// the file's name and opens that again, and a private copy on the disk would add a file to clean up and a
// disk-full failure of its own. Holding a backup in memory is what its upload does already.
Result<std::string> read_backup_image(const fs::path& path) {
  // The system would read the path only up to the NUL: some other file than the one named.
  if (path.native().find('\0') != std::string::npos)
    return fail("yedek dosyası yolu geçersiz (NUL karakteri içeriyor)");
  auto unreadable = [&](Error cause) {
    return fail(Error(fmt::format("yedek okunamadi: {}", path.string()), std::move(cause)));
  };
  constexpr std::string_view kNotRegular = "normal bir dosya değil";
  // O_NONBLOCK: the open of a FIFO alone would wait for a writer. O_NOFOLLOW: the path comes canonical, so a
  // link found there now was put in its place since.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG)
      return fail("yedek dosyasi bulunamadi: {}", path.string());
    return unreadable(err == ELOOP ? Error(std::string(kNotRegular)) : os_error(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unreadable(os_error(errno));
  if (!S_ISREG(st.st_mode)) return unreadable(Error(std::string(kNotRegular)));
  // Reads of a regular file never wait; the flag goes so that no read meets EAGAIN.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return unreadable(os_error(errno));

  std::string image;
  image.reserve(static_cast<size_t>(st.st_size));
  auto append = [&](std::string_view piece) -> Status {
    image.append(piece);
    return {};
  };
  if (auto read = read_pieces(fd.get(), append); !read) return unreadable(read.error());
  return image;
}

Result<BackupCheck> verify_backup_image(const fs::path& path, std::string& image,
                                        const std::optional<std::string>& expected) {
  BackupCheck check;
  check.path = path.string();
  // The bytes read, not the size the file has now: they are what the digest and the check speak of.
  check.size_bytes = image.size();
  check.sha256 = sha256_hex(image);
  if (expected) {
    check.checksum_ok = expected->size() == check.sha256.size() && equals_ignore_ascii_case(*expected, check.sha256);
  }

  // Outlives the connection below: the image reads as WAL mode again only once SQLite is done with it.
  RollbackModeWhileChecked rollback_mode(image);
  auto db = open_image(image);
  if (!db) return check;
  bool sound = [&] {
    auto st = db->prepare_uncached("PRAGMA integrity_check");
    if (!st) return false;
    auto row = st->step();
    return row && *row && st->get_text(0) == "ok";
  }();
  if (!sound) return check;
  if (auto ours = check_our_database(*db); !ours) {
    check.not_ours = ours.error().chain();
    return check;
  }
  check.integrity_ok = true;
  return check;
}

Result<BackupCheck> verify_backup_file(const fs::path& path, const std::optional<std::string>& expected) {
  std::string image = TRY(read_backup_image(path));
  return verify_backup_image(path, image, expected);
}

Result<BackupOrigin> read_backup_origin(std::string& image) {
  RollbackModeWhileChecked rollback_mode(image);
  db::Db db = TRY(open_image(image));
  BackupOrigin origin;
  if (auto tenant = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = 'tenant_id'")))
    origin.tenant_id = parse_i64_strict(trim_ws(*tenant));
  if (auto device = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = 'device_id'"));
      device && !device->empty())
    origin.device_id = std::move(*device);
  auto st = TRY(db.query("SELECT idempotency_key FROM sync_queue ORDER BY idempotency_key"));
  while (TRY(st.step())) origin.outbox_keys.push_back(st.get_text(0));
  return origin;
}

Result<RestoreGap> restore_gap_of_backup(db::Db& till, const fs::path& path) {
  std::string image = TRY(read_backup_image(path));
  RollbackModeWhileChecked rollback_mode(image);
  db::Db backup = TRY(open_image(image));
  return restore_gap(till, backup);
}

namespace {

Status refuse_unrestorable(const BackupCheck& check) {
  if (check.not_ours) return fail(*check.not_ours);
  if (!check.integrity_ok) return fail("yedek butunluk kontrolunden gecemedi (bozuk) — geri yukleme iptal");
  return {};
}

}  // namespace

Result<BackupOrigin> read_restorable_backup_origin(const fs::path& path) {
  std::string image = TRY(read_backup_image(path));
  BackupCheck check = TRY(verify_backup_image(path, image, std::nullopt));
  TRY(refuse_unrestorable(check));
  return read_backup_origin(image);
}

std::string write_pending_restore(const PendingRestore& restore) {
  return to_text(write_record(restore));
}

Result<PendingRestore> request_restore(const fs::path& marker_path, const fs::path& backup_path,
                                       const std::optional<std::string>& expected) {
  BackupCheck check = TRY(verify_backup_file(backup_path, expected));
  TRY(refuse_unrestorable(check));
  if (check.checksum_ok == false) return fail("yedek checksum uyusmuyor — geri yukleme iptal");
  TRY(check_kept_sha256(backup_path, check.sha256));

  if (marker_path.has_parent_path()) (void)create_private_dirs(marker_path.parent_path());

  PendingRestore restore{backup_path.string(), check.sha256};
  if (auto written = write_file_atomic(marker_path, write_pending_restore(restore)); !written)
    return fail(Error(fmt::format("geri yukleme isareti yazilamadi: {}", marker_path.string()), written.error()));
  return restore;
}

Status wal_checkpoint(const db::SharedDb& shared) {
  auto guard = shared.lock();
  auto st = TRY(guard->prepare("PRAGMA wal_checkpoint(TRUNCATE)"));
  if (!TRY(st.step())) return fail("wal_checkpoint sonuc satiri dondurmedi");
  return {};
}

}  // namespace morvika::pos
