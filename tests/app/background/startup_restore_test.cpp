#include "background/startup_restore.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "db/db.hpp"
#include "pos/store/migrate.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_tz.hpp"
#include "support/temp_dir.hpp"
#include "util/crypto.hpp"
#include "util/json.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedLogCapture;
using testing::ScopedTz;
using testing::TempDir;
using testing::write_text;

// A small database of this program's shape (its core tables and schema version) holding one text value, in
// rollback mode so that it has no sidecars of its own.
void make_db(const fs::path& path, std::string_view value, std::size_t padding = 0,
             std::int64_t user_version = pos::kSchemaVersion) {
  fs::create_directories(path.parent_path());
  auto db = db::Db::open(path);
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT); CREATE TABLE staff(id INTEGER); "
                       "CREATE TABLE sessions(local_id INTEGER); CREATE TABLE orders(local_id INTEGER); "
                       "CREATE TABLE order_items(local_id INTEGER); CREATE TABLE sync_queue(id INTEGER); "
                       "CREATE TABLE t(v TEXT); CREATE TABLE pad(b BLOB)")
                  .has_value());
  ASSERT_TRUE(db->exec(fmt::format("PRAGMA user_version = {}", user_version)).has_value());
  ASSERT_TRUE(db->run("INSERT INTO t VALUES (?1)", value).has_value());
  if (padding > 0) {
    ASSERT_TRUE(db->run("INSERT INTO pad VALUES (zeroblob(?1))", padding).has_value());
  }
}

std::string value_in(const fs::path& path) {
  auto db = db::Db::open(path, db::OpenMode::read_only);
  if (!db) return "<acilamadi>";
  return db->query_value<std::string>("SELECT v FROM t").value_or(std::nullopt).value_or("<yok>");
}

std::string quoted(const fs::path& p) {
  return to_text(Json(p.string()));
}

fs::path with_suffix(fs::path p, std::string_view suffix) {
  p += std::string(suffix);
  return p;
}

class StartupRestore : public ::testing::Test {
 protected:
  StartupRestore() {
    set_clock(std::make_shared<ManualClock>(*parse_rfc3339("2025-03-07T11:05:30Z")));
    make_db(live_, "canli");
    write_text(wal_, "canli-wal");
    write_text(shm_, "canli-shm");
    make_db(backup_, "yedek");
    digest_ = sha256_file_hex(backup_).value();
    live_bytes_ = read_text(live_);
  }
  ~StartupRestore() override { set_clock(nullptr); }

  void run() { apply_pending_restore_at_start(live_, marker_); }

  // Every logged line, all targets, as "LEVEL message".
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    for (const auto& e : logs_.events()) out.push_back(std::string(log::level_name(e.level)) + " " + e.message);
    return out;
  }

  void expect_live_untouched() {
    EXPECT_EQ(read_text(live_), live_bytes_);
    EXPECT_EQ(read_text(wal_), "canli-wal");
    EXPECT_EQ(read_text(shm_), "canli-shm");
    EXPECT_FALSE(fs::exists(with_suffix(live_, ".restore-tmp")));
    EXPECT_FALSE(fs::exists(marker_));
  }

  std::vector<std::string> safety_copies() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      std::string n = e.path().filename().string();
      if (n.starts_with("pre-restore-") && n.ends_with(".db")) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScopedTz tz_{"<+03>-3"};
  TempDir dir_;
  fs::path live_ = dir_ / "durnavi_pos.db";
  fs::path wal_ = with_suffix(live_, "-wal");
  fs::path shm_ = with_suffix(live_, "-shm");
  fs::path marker_ = dir_ / "pending_restore.json";
  fs::path backup_ = dir_ / "backups" / "pos-2025-03-01-1000.db";
  fs::path safety_ = dir_ / "pre-restore-2025-03-07-140530.db";
  std::string digest_;
  std::string live_bytes_;
  ScopedLogCapture logs_;
};

TEST_F(StartupRestore, WithoutAMarkerNothingHappensAndNothingIsLogged) {
  run();
  EXPECT_TRUE(logged().empty());
  expect_live_untouched();
  EXPECT_TRUE(safety_copies().empty());
}

TEST_F(StartupRestore, ARefusedRestoreIsLoggedAndLeavesTheLiveDatabaseAsItWas) {
  fs::path link = dir_ / "baglanti.db";
  fs::create_symlink(live_, link);
  fs::path not_a_db = dir_ / "bozuk.db";
  write_text(not_a_db, std::string(8192, 'x'));
  fs::path missing = dir_ / "yok.db";
  fs::path empty = dir_ / "backups" / "pos-bos.db";
  write_text(empty, "");
  fs::path foreign = dir_ / "backups" / "pos-yabanci.db";
  {
    auto db = db::Db::open(foreign);
    ASSERT_TRUE(db && db->exec("CREATE TABLE notlar(metin TEXT)"));
  }
  fs::path newer = dir_ / "backups" / "pos-yeni.db";
  make_db(newer, "yeni", 0, 99);
  const std::string not_ours =
      "yedek dosyası bu programın veritabanı değil: eksik tablolar: meta, staff, sessions, orders, order_items, "
      "sync_queue";
  auto parse_error = [](std::string_view text) { return parse_json_document(text).error().chain(); };
  const std::string broken = R"({"backup_path":)";
  const std::string trailing = R"({"backup_path":"x"} x)";

  struct Case {
    std::string marker;
    std::string error;
  };
  const std::vector<Case> cases = {
      {fmt::format(R"({{"backup_path":{},"sha256":"{}"}})", quoted(backup_), sha256_hex("baska")),
       "yedek checksum uyusmuyor (beklenen dosya degil) — geri yukleme iptal edildi"},
      {fmt::format(R"({{"backup_path":{},"sha256":""}})", quoted(backup_)),
       "yedek checksum uyusmuyor (beklenen dosya degil) — geri yukleme iptal edildi"},
      {fmt::format(R"({{"backup_path":{},"sha256":"{}"}})", quoted(link), digest_),
       "geri yukleme kaynagi canli veritabani ile AYNI dosya olamaz: " + link.string()},
      {fmt::format(R"({{"backup_path":{}}})", quoted(dir_.path() / "." / "durnavi_pos.db")),
       "geri yukleme kaynagi canli veritabani ile AYNI dosya olamaz: " +
           (dir_.path() / "." / "durnavi_pos.db").string()},
      {fmt::format(R"({{"backup_path":{},"sha256":"{}"}})", quoted(not_a_db), sha256_hex("baska")),
       "yedek butunluk kontrolunden gecemedi (bozuk) — geri yukleme iptal edildi"},
      {fmt::format(R"({{"backup_path":{}}})", quoted(missing)), "yedek dosyasi bulunamadi: " + missing.string()},
      // Sound SQLite files that are not this program's database, even with the right digest.
      {fmt::format(R"({{"backup_path":{},"sha256":"{}"}})", quoted(empty), sha256_file_hex(empty).value()), not_ours},
      {fmt::format(R"({{"backup_path":{}}})", quoted(foreign)), not_ours},
      {fmt::format(R"({{"backup_path":{}}})", quoted(newer)),
       "yedek daha yeni bir sürümden: şema sürümü 99, bu program en çok 33 sürümünü açabilir"},
      {broken, "geri yukleme isareti bozuk (JSON cozulemedi): " + parse_error(broken)},
      {trailing, "geri yukleme isareti bozuk (JSON cozulemedi): " + parse_error(trailing)},
      {R"({"backup_path":"a","backup_path":"b"})",
       "geri yukleme isareti bozuk (JSON cozulemedi): duplicate field `backup_path`"},
      {R"({"sha256":null})", "geri yukleme isareti bozuk (JSON cozulemedi): missing field `backup_path`"},
      {R"({"backup_path":5})",
       "geri yukleme isareti bozuk (JSON cozulemedi): invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    logs_.clear();
    write_text(marker_, c.marker);
    run();
    EXPECT_EQ(logged(), std::vector<std::string>{"ERROR S041b: bekleyen geri yükleme uygulanamadı: " + c.error})
        << c.marker;
    expect_live_untouched();
    EXPECT_TRUE(safety_copies().empty()) << c.marker;
  }
}

TEST_F(StartupRestore, RestoresFromAnArrayMarkerKeepingFiveSafetyCopies) {
  for (int day = 1; day <= 6; ++day) write_text(dir_ / fmt::format("pre-restore-2025-03-0{}-120000.db", day), "eski");
  write_text(dir_ / "pre-restore-2025-03-01-120000.db-wal", "eski-wal");
  write_text(marker_, fmt::format(R"([{},"{}"])", quoted(backup_), digest_));

  run();

  EXPECT_EQ(logged(),
            std::vector<std::string>{fmt::format("INFO S041b: yedek geri yüklendi ({}); güvenlik kopyası: Some(\"{}\")",
                                                 backup_.string(), safety_.string())});
  EXPECT_EQ(value_in(live_), "yedek");
  EXPECT_EQ(read_text(live_), read_text(backup_));
  // No old write-ahead log is left to be replayed onto the restored file.
  for (auto suffix : {"-wal", "-shm", "-wal.restore-old", "-shm.restore-old", ".restore-tmp"})
    EXPECT_FALSE(fs::exists(with_suffix(live_, suffix))) << suffix;
  EXPECT_EQ(read_text(safety_), live_bytes_);
  EXPECT_EQ(read_text(with_suffix(safety_, "-wal")), "canli-wal");
  EXPECT_EQ(read_text(with_suffix(safety_, "-shm")), "canli-shm");
  EXPECT_EQ(safety_copies(),
            (std::vector<std::string>{"pre-restore-2025-03-03-120000.db", "pre-restore-2025-03-04-120000.db",
                                      "pre-restore-2025-03-05-120000.db", "pre-restore-2025-03-06-120000.db",
                                      "pre-restore-2025-03-07-140530.db"}));
  EXPECT_TRUE(fs::exists(dir_ / "pre-restore-2025-03-01-120000.db-wal"));
  EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(StartupRestore, WithoutALiveDatabaseTheBackupIsPutInPlace) {
  fs::remove(live_);
  fs::remove(wal_);
  fs::remove(shm_);
  write_text(marker_, fmt::format(R"({{"backup_path":{},"sha256":null,"not":"used"}})", quoted(backup_)));

  run();

  EXPECT_EQ(logged(), std::vector<std::string>{fmt::format(
                          "INFO S041b: yedek geri yüklendi ({}); güvenlik kopyası: None", backup_.string())});
  EXPECT_EQ(value_in(live_), "yedek");
  EXPECT_TRUE(safety_copies().empty());
}

TEST_F(StartupRestore, ADatabaseReachedThroughALinkIsReplacedWhereItLives) {
  TempDir elsewhere;
  fs::path real = elsewhere / "durnavi_pos.db";
  fs::rename(live_, real);
  fs::rename(wal_, with_suffix(real, "-wal"));
  fs::rename(shm_, with_suffix(real, "-shm"));
  fs::create_symlink(real, live_);
  write_text(marker_, fmt::format(R"({{"backup_path":{},"sha256":"{}"}})", quoted(backup_), digest_));

  run();

  EXPECT_TRUE(fs::is_symlink(live_));
  EXPECT_EQ(value_in(real), "yedek");
  EXPECT_FALSE(fs::exists(with_suffix(real, "-wal")));
  EXPECT_FALSE(fs::exists(with_suffix(real, "-shm")));
  EXPECT_EQ(read_text(safety_), live_bytes_);
  EXPECT_EQ(read_text(with_suffix(safety_, "-wal")), "canli-wal");
}

// Makes every file write past `bytes` fail, as a full disk would, for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_ = SIG_DFL;
};

TEST_F(StartupRestore, ACopyBrokenOffHalfwayLeavesTheLiveDatabaseIntact) {
  fs::path big = dir_ / "backups" / "pos-2025-03-02-1000.db";
  make_db(big, "buyuk yedek", 256 * 1024);
  write_text(marker_, fmt::format(R"({{"backup_path":{},"sha256":"{}"}})", quoted(big), sha256_file_hex(big).value()));
  ASSERT_GT(fs::file_size(big), 64u * 1024);
  ASSERT_LT(fs::file_size(live_), 64u * 1024);

  {
    FileSizeLimit limit(64 * 1024);
    run();
  }

  EXPECT_EQ(logged(), std::vector<std::string>{fmt::format(
                          "ERROR S041b: bekleyen geri yükleme uygulanamadı: geri yukleme kopyasi basarisiz: {}: dosya "
                          "çok büyük (sistem hata kodu 27)",
                          live_.string())});
  expect_live_untouched();
  EXPECT_EQ(value_in(live_), "canli");
  EXPECT_EQ(read_text(safety_), live_bytes_);
}

TEST_F(StartupRestore, ASidecarThatCannotBeMovedAsideCancelsTheRestore) {
  // Something already occupies the place the -shm would move to; the -wal, moved first, must come back.
  fs::create_directories(with_suffix(shm_, ".restore-old") / "dolu");
  write_text(marker_, fmt::format(R"({{"backup_path":{},"sha256":"{}"}})", quoted(backup_), digest_));

  run();

  EXPECT_EQ(logged(), std::vector<std::string>{fmt::format(
                          "ERROR S041b: bekleyen geri yükleme uygulanamadı: bayat sidecar kenara alinamadi ({}) — "
                          "geri yukleme iptal edildi: bir dizin (sistem hata kodu 21)",
                          shm_.string())});
  expect_live_untouched();
  EXPECT_FALSE(fs::exists(with_suffix(wal_, ".restore-old")));
  EXPECT_EQ(value_in(live_), "canli");
}

}  // namespace
}  // namespace morvika::app
