#include "pos/backup/restore.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/log.hpp"
#include "pos/backup/backup.hpp"
#include "pos/backup/file_ops.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

using backup_detail::copy_file_synced;
using backup_detail::io_error;

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::backup";
constexpr std::array<std::string_view, 2> kSidecars = {"-wal", "-shm"};
// Where the live -wal/-shm wait while the restored file is renamed into place.
constexpr std::string_view kAsideSuffix = ".restore-old";
// The restored file is written here, beside the live one, and renamed over it once complete.
constexpr std::string_view kTempSuffix = ".restore-tmp";

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

Result<PendingRestore> parse_marker(const std::string& bytes) {
  auto doc = parse_json_document(bytes);
  if (!doc) return fail(doc.error().wrap("geri yukleme isareti bozuk (JSON cozulemedi)"));
  auto marker = read_record<PendingRestore>(*doc);
  if (!marker) return fail(marker.error().wrap("geri yukleme isareti bozuk (JSON cozulemedi)"));
  return marker;
}

bool same_file(const fs::path& a, const fs::path& b) {
  auto ca = canonical_or_none(a);
  auto cb = canonical_or_none(b);
  if (ca && cb) return *ca == *cb;
  return (ca ? ca->string() : a.string()) == (cb ? cb->string() : b.string());
}

void prune_safety_copies(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  auto listed = list_prefixed_db_files(dir, kSafetyCopyPrefix);
  if (!listed) {
    log::warn(kLogTarget, "eski pre-restore guvenlik-kopyalari temizlenemedi ({}): {}", dir.string(),
              listed.error().chain());
    return;
  }
  auto files = std::move(*listed);
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  if (files.size() <= kSafetyCopiesKept) return;
  for (size_t i = 0; i + kSafetyCopiesKept < files.size(); ++i) {
    fs::remove(files[i], ec);
    if (ec) log::warn(kLogTarget, "eski guvenlik-kopyasi silinemedi ({}): {}", files[i].string(), io_error(ec).chain());
  }
}

// Copies the live database and its sidecars beside it under a time-stamped name.
Result<fs::path> make_safety_copy(const fs::path& db_path, const fs::path& live) {
  fs::path dir = db_path.parent_path().empty() ? fs::path(".") : db_path.parent_path();
  fs::path safety =
      dir / fmt::format("{}{}.db", kSafetyCopyPrefix, backup_detail::local_time_text(now(), "%Y-%m-%d-%H%M%S"));
  if (auto copied = copy_file_synced(live, safety); !copied)
    return fail(
        Error(fmt::format("geri yukleme oncesi guvenlik kopyasi alinamadi: {}", safety.string()), copied.error()));
  for (auto suffix : kSidecars) {
    fs::path side = with_suffix(live, suffix);
    if (!path_exists(side)) continue;
    fs::path target = with_suffix(safety, suffix);
    if (auto copied = copy_file_synced(side, target); !copied)
      return fail(Error(fmt::format("guvenlik kopyasi sidecar alinamadi: {}", target.string()), copied.error()));
  }
  prune_safety_copies(dir);
  return safety;
}

// The live -wal/-shm moved out of the way, so that they are not replayed onto the restored file; they go
// back if the restored file cannot be put in place.
class SidecarsAside {
 public:
  explicit SidecarsAside(fs::path live) : live_(std::move(live)) {}
  ~SidecarsAside() { put_back(); }
  SidecarsAside(const SidecarsAside&) = delete;
  SidecarsAside& operator=(const SidecarsAside&) = delete;

  Status move_aside() {
    for (auto suffix : kSidecars) {
      fs::path side = with_suffix(live_, suffix);
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(side, ec))) continue;
      fs::path aside = with_suffix(side, kAsideSuffix);
      fs::rename(side, aside, ec);
      if (ec)
        return fail(Error(fmt::format("bayat sidecar kenara alinamadi ({}) — geri yukleme iptal edildi", side.string()),
                          io_error(ec)));
      moved_.emplace_back(std::move(side), std::move(aside));
    }
    return {};
  }

  // The restored file is in place: the old sidecars are stale and go.
  void discard() {
    for (const auto& [side, aside] : moved_) {
      std::error_code ec;
      fs::remove(aside, ec);
      if (ec) log::warn(kLogTarget, "bayat sidecar silinemedi ({}): {}", aside.string(), io_error(ec).chain());
    }
    moved_.clear();
  }

 private:
  void put_back() {
    for (const auto& [side, aside] : moved_) {
      std::error_code ec;
      fs::rename(aside, side, ec);
      if (ec)
        log::error(kLogTarget, "canli veritabani sidecar dosyasi geri konamadi ({} -> {}): {}", aside.string(),
                   side.string(), io_error(ec).chain());
    }
    moved_.clear();
  }

  fs::path live_;
  std::vector<std::pair<fs::path, fs::path>> moved_;
};

// Writes the backup's bytes completely beside the live file, then renames it over the live file: the
// database at that path is always either the old one or the whole backup.
Status replace_live(const fs::path& db_path, const fs::path& live, std::string_view backup) {
  auto copy_error = [&](Error cause) {
    return Error(fmt::format("geri yukleme kopyasi basarisiz: {}", db_path.string()), std::move(cause));
  };
  fs::path temp = with_suffix(live, kTempSuffix);
  auto remove_temp = [&] {
    std::error_code ec;
    fs::remove(temp, ec);
  };
  if (auto copied = backup_detail::write_file_synced(temp, backup); !copied) {
    remove_temp();
    return fail(copy_error(copied.error()));
  }

  SidecarsAside sidecars(live);
  if (auto moved = sidecars.move_aside(); !moved) {
    remove_temp();
    return moved;
  }
  std::error_code ec;
  fs::rename(temp, live, ec);
  if (ec) {
    remove_temp();
    return fail(copy_error(io_error(ec)));
  }
  (void)sync_directory(live.parent_path());
  sidecars.discard();
  return {};
}

}  // namespace

Result<std::optional<RestoreOutcome>> apply_pending_restore(const fs::path& db_path, const fs::path& marker_path) {
  if (!path_exists(marker_path)) return std::optional<RestoreOutcome>();

  auto bytes = read_file(marker_path);
  if (!bytes)
    return fail(Error(fmt::format("geri yukleme isareti okunamadi: {}", marker_path.string()), bytes.error()));
  // Gone before it is even parsed: whatever happens next, this restore is not tried again.
  {
    std::error_code ec;
    fs::remove(marker_path, ec);
  }
  PendingRestore marker = TRY(parse_marker(*bytes));
  fs::path backup = marker.backup_path;

  if (same_file(backup, db_path))
    return fail("geri yukleme kaynagi canli veritabani ile AYNI dosya olamaz: {}", marker.backup_path);

  // Read once: the bytes checked here are the very bytes put in place, whatever is renamed over the name
  // meanwhile (a FIFO there would hold the start-up for ever).
  std::string image = TRY(read_backup_image(backup));
  BackupCheck check = TRY(verify_backup_image(backup, image, marker.sha256));
  // Another program's database, or one of a newer schema, would start the till empty, unprotected or on a
  // schema this program does not know.
  if (check.not_ours) return fail(*check.not_ours);
  if (!check.integrity_ok) return fail("yedek butunluk kontrolunden gecemedi (bozuk) — geri yukleme iptal edildi");
  if (check.checksum_ok == false)
    return fail("yedek checksum uyusmuyor (beklenen dosya degil) — geri yukleme iptal edildi");

  // A database reached through a link is replaced where it really lives, and its -wal/-shm lie there too.
  fs::path live = canonical_or_none(db_path).value_or(db_path);

  RestoreOutcome outcome{marker.backup_path, std::nullopt};
  if (path_exists(db_path)) outcome.safety_copy = TRY(make_safety_copy(db_path, live));

  TRY(replace_live(db_path, live, image));
  return std::optional<RestoreOutcome>(std::move(outcome));
}

}  // namespace morvika::pos
