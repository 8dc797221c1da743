#include "background/startup_restore.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "db/db.hpp"
#include "pos/backup/restore.hpp"
#include "pos/day/day_session.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/migrate.hpp"
#include "pos/store/store.hpp"
#include "support/db_shape.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_tz.hpp"
#include "support/temp_dir.hpp"
#include "util/crypto.hpp"
#include "util/json.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;
using testing::file_rows;
using testing::read_text;
using testing::ScopedLogCapture;
using testing::ScopedTz;
using testing::TempDir;
using testing::write_text;

fs::path with_suffix(fs::path p, std::string_view suffix) {
  p += std::string(suffix);
  return p;
}

// A small database of this program's shape (its core tables and schema version) holding one text value, in
// rollback mode so that it has no sidecars of its own.
void make_db(const fs::path& path, std::string_view value, std::size_t padding = 0,
             std::int64_t user_version = pos::kSchemaVersion) {
  fs::create_directories(path.parent_path());
  auto db = db::Db::open(path);
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT); CREATE TABLE staff(id INTEGER); "
                       "CREATE TABLE sessions(local_id INTEGER); CREATE TABLE orders(local_id INTEGER); "
                       "CREATE TABLE order_items(local_id INTEGER); "
                       "CREATE TABLE sync_queue(id INTEGER PRIMARY KEY AUTOINCREMENT, idempotency_key TEXT, "
                       "synced_at TEXT, attempts INTEGER NOT NULL DEFAULT 0); "
                       "CREATE TABLE t(v TEXT); CREATE TABLE pad(b BLOB)")
                  .has_value());
  ASSERT_TRUE(db->exec(fmt::format("PRAGMA user_version = {}", user_version)).has_value());
  ASSERT_TRUE(db->run("INSERT INTO t VALUES (?1)", value).has_value());
  if (padding > 0) {
    ASSERT_TRUE(db->run("INSERT INTO pad VALUES (zeroblob(?1))", padding).has_value());
  }
}

// The digest kept beside a backup when it is made.
void keep_digest(const fs::path& backup) {
  write_text(with_suffix(backup, ".sha256"), sha256_file_hex(backup).value());
}

std::string value_in(const fs::path& path) {
  auto db = db::Db::open(path, db::OpenMode::read_only);
  if (!db) return "<acilamadi>";
  return db->query_value<std::string>("SELECT v FROM t").value_or(std::nullopt).value_or("<yok>");
}

std::string quoted(const fs::path& p) {
  return to_text(Json(p.string()));
}

class StartupRestore : public ::testing::Test {
 protected:
  StartupRestore() {
    set_clock(std::make_shared<ManualClock>(*parse_rfc3339("2025-03-07T11:05:30Z")));
    make_db(live_, "canli");
    write_text(wal_, "canli-wal");
    write_text(shm_, "canli-shm");
    make_db(backup_, "yedek");
    keep_digest(backup_);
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
  // No old write-ahead log is left to be replayed onto the restored file.
  for (auto suffix : {"-wal", "-shm", "-wal.restore-old", "-shm.restore-old", ".restore-tmp"})
    EXPECT_FALSE(fs::exists(with_suffix(live_, suffix))) << suffix;
  EXPECT_EQ(read_text(safety_), live_bytes_);
  EXPECT_EQ(read_text(with_suffix(safety_, "-wal")), "canli-wal");
  // The shared-memory index beside the copy is rebuilt when the restore reads the copy; it holds no data.
  EXPECT_TRUE(fs::exists(with_suffix(safety_, "-shm")));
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
  keep_digest(big);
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

// The restore's own records, the dropped rows and the id sequences need the tables a real database has.
void add_restore_tables(const fs::path& path) {
  auto db = db::Db::open(path, db::OpenMode::read_write);
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->exec("CREATE TABLE pos_audit_log(local_id INTEGER PRIMARY KEY AUTOINCREMENT, action TEXT NOT NULL, "
                       "ref TEXT, entity_id INTEGER, old_value TEXT, new_value TEXT, reason TEXT, staff_id INTEGER, "
                       "approved_by INTEGER, created_at TEXT NOT NULL)")
                  .has_value());
}

void run_sql(const fs::path& path, std::string_view sql) {
  auto db = db::Db::open(path, db::OpenMode::read_write);
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->exec(sql).has_value()) << sql;
}

TEST_F(StartupRestore, AnEditedBackupOrAnotherBusinesssIsRefused) {
  run_sql(live_, "INSERT INTO meta VALUES('tenant_id', '7')");
  live_bytes_ = read_text(live_);
  write_text(wal_, "canli-wal");
  write_text(shm_, "canli-shm");
  fs::path edited = dir_ / "backups" / "pos-2025-03-02-1000.db";
  fs::copy_file(backup_, edited);
  keep_digest(edited);
  run_sql(edited, "UPDATE t SET v = 'on kat'");
  fs::path unkept = dir_ / "backups" / "pos-2025-03-03-1000.db";
  fs::copy_file(backup_, unkept);
  fs::path foreign = dir_ / "backups" / "pos-2025-03-04-1000.db";
  make_db(foreign, "baska isletme");
  run_sql(foreign, "INSERT INTO meta VALUES('tenant_id', '8')");
  keep_digest(foreign);
  struct Case {
    fs::path backup;
    std::string error;
  } cases[] = {
      {edited, "yedek alındıktan sonra değiştirilmiş (sağlama toplamı tutmuyor) — geri yükleme iptal"},
      {unkept, "yedeğin alındığı anda kaydedilen sağlama toplamı yok — geri yükleme iptal"},
      {foreign, "yedek başka bir işletmeye ait — geri yükleme iptal"},
  };
  for (const auto& c : cases) {
    logs_.clear();
    write_text(marker_, fmt::format(R"({{"backup_path":{}}})", quoted(c.backup)));
    run();
    EXPECT_EQ(logged(), std::vector<std::string>{"ERROR S041b: bekleyen geri yükleme uygulanamadı: " + c.error})
        << c.backup;
    expect_live_untouched();
    EXPECT_TRUE(safety_copies().empty()) << c.backup;
  }
}

TEST_F(StartupRestore, TheRestoredDatabaseKeepsTheRestoresTraceAndLendsNoOldId) {
  add_restore_tables(live_);
  add_restore_tables(backup_);
  // Two rows were queued when the backup was taken; three more since, one of them sent.
  run_sql(backup_, "INSERT INTO sync_queue(idempotency_key) VALUES('session.create:1'), ('refund:1')");
  keep_digest(backup_);
  digest_ = sha256_file_hex(backup_).value();
  run_sql(
      live_,
      "INSERT INTO sync_queue(idempotency_key, synced_at) VALUES('session.create:1', NULL), ('refund:1', NULL), "
      "('session.create:2', NULL), ('refund:2', NULL), ('session.create:3', '2025-03-07T10:00:00Z');"
      "INSERT INTO pos_audit_log(action, ref, new_value, reason, approved_by, created_at) VALUES "
      "('void', 'S-1', NULL, NULL, NULL, '2025-03-07T09:00:00Z'), "
      "('restore_backup_blocked', 'b.db', 'pending=2 day_open=false', 'force=false', NULL, '2025-03-07T10:00:00Z'), "
      "('restore_backup_forced', 'b.db', 'pending=2 day_open=false', 'force=true', 4, '2025-03-07T10:01:00Z')");
  write_text(marker_, fmt::format(R"({{"backup_path":{},"sha256":"{}"}})", quoted(backup_), digest_));

  run();

  EXPECT_EQ(value_in(live_), "yedek");
  EXPECT_EQ(file_rows(live_, "SELECT action, ref, new_value, approved_by FROM pos_audit_log ORDER BY local_id"),
            (std::vector<std::string>{
                "restore_backup_blocked|b.db|pending=2 day_open=false|-",
                "restore_backup_forced|b.db|pending=2 day_open=false|4",
                fmt::format("restore_backup_applied|{}|dropped=2 safety_copy={}|-", backup_.string(), safety_.string()),
            }));
  EXPECT_EQ(file_rows(live_, "SELECT reason FROM pos_audit_log WHERE action = 'restore_backup_applied'"),
            std::vector<std::string>{"yedek geri yüklendi; güvenlik kopyası: " + safety_.string()});
  // The next outbox row takes id 6, not the 3 a dropped row held; the rows the backup holds are as they were.
  EXPECT_EQ(file_rows(live_, "SELECT seq FROM sqlite_sequence WHERE name = 'sync_queue'"),
            std::vector<std::string>{"5"});
  EXPECT_EQ(file_rows(live_, "SELECT id, idempotency_key FROM sync_queue ORDER BY id"),
            (std::vector<std::string>{"1|session.create:1", "2|refund:1"}));
  Json notice = parse_json(file_rows(live_, "SELECT value FROM meta WHERE key = 'restore_notice'").at(0)).value();
  // The attempt the notice names tells a restore in place from one a killed program left half-way.
  EXPECT_EQ(notice["attempt"].get<std::string>().size(), 36u);
  notice.erase("attempt");
  EXPECT_EQ(
      to_text(notice),
      fmt::format(R"({{"backup_path":{},"dropped":2,"restored_at":"2025-03-07T11:05:30+00:00","safety_copy":{}}})",
                  quoted(backup_), quoted(safety_)));
}

// Every counter of a row that the cloud knows the row's changes by, every order number and this till's own id
// come through a restore as far as the replaced database had taken them; what the backup had further, and rows
// it does not hold, stay as the backup has them.
TEST_F(StartupRestore, TheRestoredDatabaseCountsOnFromTheReplacedOneAndKeepsTheTillsId) {
  std::set<std::string> tables;
  for (const auto& c : pos::restore_revision_columns()) tables.insert(std::string(c.table));
  for (const fs::path& db : {live_, backup_}) {
    add_restore_tables(db);
    run_sql(db,
            "CREATE TABLE sync_acks(entity_type TEXT NOT NULL, entity_local_id INTEGER NOT NULL, operation TEXT NOT "
            "NULL, acked_at TEXT NOT NULL, PRIMARY KEY (entity_type, entity_local_id, operation));"
            "CREATE TABLE order_sequence(tenant_id INTEGER NOT NULL PRIMARY KEY, next_order_no INTEGER NOT NULL)");
    for (const auto& c : pos::restore_revision_columns()) {
      run_sql(db, fmt::format("CREATE TABLE IF NOT EXISTS {}({} INTEGER)", c.table, c.key));
      run_sql(db, fmt::format("ALTER TABLE {} ADD COLUMN {} INTEGER", c.table, c.rev));
    }
  }
  auto fill = [&](const fs::path& db, const std::map<int, int>& revs) {
    for (const auto& t : tables) {
      std::string key;
      for (const auto& c : pos::restore_revision_columns())
        if (c.table == t) key = c.key;
      for (const auto& [id, rev] : revs) {
        std::string sets;
        for (const auto& c : pos::restore_revision_columns())
          if (c.table == t) sets += fmt::format(", {} = {}", c.rev, rev);
        run_sql(db, fmt::format("INSERT INTO {0}({1}) VALUES({2}); UPDATE {0} SET {1} = {1}{3} WHERE {1} = {2}", t, key,
                                id, sets));
      }
    }
  };
  // Row 1 went further on the replaced till, row 2 is further in the backup, row 3 the backup never had.
  fill(backup_, {{1, 1}, {2, 7}});
  fill(live_, {{1, 4}, {2, 3}, {3, 9}});
  run_sql(backup_,
          "INSERT INTO order_sequence VALUES(1, 5); INSERT INTO meta VALUES('device_id', 'kasa-c');"
          "INSERT INTO sync_acks VALUES('session', 1, 'session.transfer.rev1', '2025-03-01T10:00:00+00:00')");
  run_sql(live_, "INSERT INTO order_sequence VALUES(1, 9), (2, 3); INSERT INTO meta VALUES('device_id', 'kasa-bu')");
  // Z numbers: the replaced till closed a day the backup never saw (Z 7), and business 2's Z 4.
  for (const fs::path& db : {live_, backup_}) {
    run_sql(db,
            "ALTER TABLE day_sessions ADD COLUMN z_no INTEGER;"
            "CREATE TABLE fiscal_events(id INTEGER PRIMARY KEY, kind TEXT, created_at TEXT, export_status TEXT, "
            "exported_at TEXT, business_id INTEGER, business_z_no INTEGER)");
  }
  run_sql(backup_,
          "UPDATE day_sessions SET z_no = 3 + id;"
          "INSERT INTO fiscal_events(kind, business_id, business_z_no, export_status) VALUES"
          "('z_report', 1, 5, 'pending'), ('z_report', 2, 2, 'pending')");
  run_sql(live_,
          "UPDATE day_sessions SET z_no = 4 + id;"
          "INSERT INTO fiscal_events(kind, business_id, business_z_no, export_status) VALUES"
          "('z_report', 1, 5, 'pending'), ('z_report', 2, 4, 'pending'), ('sale', 2, NULL, 'pending')");
  keep_digest(backup_);
  write_text(marker_, fmt::format(R"({{"backup_path":{}}})", quoted(backup_)));

  run();

  ASSERT_EQ(value_in(live_), "yedek");
  for (const auto& c : pos::restore_revision_columns()) {
    EXPECT_EQ(file_rows(live_, fmt::format("SELECT {} || ':' || {} FROM {} ORDER BY 1", c.key, c.rev, c.table)),
              (std::vector<std::string>{"1:4", "2:7"}))
        << c.table << "." << c.rev;
  }
  // A raised revision counts as the cloud's: the outbox's own repair does not send the backup's state under it.
  EXPECT_EQ(
      file_rows(live_,
                "SELECT entity_type || ' ' || entity_local_id || ' ' || operation FROM sync_acks ORDER BY operation"),
      (std::vector<std::string>{"order 1 order.update.rev4", "session 1 session.reopen.rev4",
                                "session 1 session.transfer.rev1", "session 1 session.transfer.rev4"}));
  EXPECT_EQ(file_rows(live_, "SELECT tenant_id || ':' || next_order_no FROM order_sequence ORDER BY tenant_id"),
            (std::vector<std::string>{"1:9", "2:3"}));
  EXPECT_EQ(file_rows(live_, "SELECT value FROM meta WHERE key = 'device_id'"), std::vector<std::string>{"kasa-bu"});
  // The next Z, the day's and each business's, comes after the last the replaced till gave.
  EXPECT_EQ(file_rows(live_, "SELECT key || '=' || value FROM meta WHERE key LIKE '%z_no_floor%' ORDER BY key"),
            (std::vector<std::string>{"business_z_no_floor:1=5", "business_z_no_floor:2=4", "z_no_floor=7"}));
  auto restored = db::Db::open(live_, db::OpenMode::read_write);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(pos::day_next_z_no(*restored).value(), 8);
}

// A fiscal event the replaced database already wrote to the fiscal files is not written there again once the
// backup, which still had it pending, is in place; one the replaced database had not written yet still goes.
TEST_F(StartupRestore, AFiscalEventTheReplacedDatabaseExportedIsNotExportedAgain) {
  for (const fs::path& db : {live_, backup_}) {
    add_restore_tables(db);
    run_sql(db,
            "CREATE TABLE fiscal_events(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, created_at TEXT NOT "
            "NULL, export_status TEXT NOT NULL DEFAULT 'pending', exported_at TEXT)");
  }
  run_sql(backup_,
          "INSERT INTO fiscal_events(kind, created_at) VALUES ('sale', 't1'), ('sale', 't2'), ('z_report', 't3')");
  run_sql(live_,
          "INSERT INTO fiscal_events(kind, created_at, export_status, exported_at) VALUES "
          "('sale', 't1', 'exported', 'e1'), ('sale', 't2', 'pending', NULL), ('z_report', 't3-again', 'exported', "
          "'e3'), ('refund', 't4', 'exported', 'e4')");
  keep_digest(backup_);
  write_text(marker_, fmt::format(R"({{"backup_path":{}}})", quoted(backup_)));

  run();

  ASSERT_EQ(value_in(live_), "yedek");
  EXPECT_EQ(file_rows(live_, "SELECT id, kind, export_status, exported_at FROM fiscal_events ORDER BY id"),
            (std::vector<std::string>{"1|sale|exported|e1", "2|sale|pending|-",
                                      // closed again on the replaced till: the standing Z the export replaces by id
                                      "3|z_report|pending|-"}));
}

// A revision column the restore does not hand on must go into no key of a change sent to the cloud: a new
// one has to be added to the restore's list or here, with the reason.
TEST(RestoreRevisions, EveryRevisionOfTheSchemaIsHandedOnOrGoesIntoNoKey) {
  TempDir dir;
  {
    auto opened = pos::store_open(dir / "durnavi_pos.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().chain();
  }
  std::set<std::string> handed_on;
  for (const auto& c : pos::restore_revision_columns()) handed_on.insert(fmt::format("{}.{}", c.table, c.rev));
  const std::set<std::string> in_no_key = {
      "order_items.menu_rev",   // the menu item's revision a line was sold at
      "menu_items.image_rev",   // names the cached picture on this till
      "menu_item_bundles.rev",  // only ever taken from the cloud
  };
  std::set<std::string> found;
  auto db = db::Db::open(dir / "durnavi_pos.db", db::OpenMode::read_only);
  ASSERT_TRUE(db.has_value());
  auto st = db->query(
      "SELECT m.name || '.' || p.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' AND "
      "(p.name = 'rev' OR p.name LIKE '%\\_rev' ESCAPE '\\')");
  ASSERT_TRUE(st.has_value());
  while (st->step().value()) found.insert(st->get_text(0));
  for (const auto& column : found) {
    EXPECT_TRUE(handed_on.contains(column) || in_no_key.contains(column)) << column;
  }
  for (const auto& column : handed_on) EXPECT_TRUE(found.contains(column)) << column;
}

// A till's database as a stopped program leaves it: the store's whole shape, `probe` in `meta`, and that last
// write still in the write-ahead log beside the file.
void make_stopped_store(const fs::path& path, std::string_view probe) {
  TempDir scratch;
  const fs::path src = scratch / "durnavi_pos.db";
  auto opened = pos::store_open(src);
  ASSERT_TRUE(opened.has_value()) << opened.error().chain();
  auto db = opened->lock();
  ASSERT_TRUE(db->exec("PRAGMA wal_autocheckpoint = 0").has_value());
  ASSERT_TRUE(pos::meta_set(*db, "probe", probe).has_value());
  fs::create_directories(path.parent_path());
  for (auto suffix : {"", "-wal", "-shm"}) {
    if (fs::exists(with_suffix(src, suffix)))
      fs::copy_file(with_suffix(src, suffix), with_suffix(path, suffix), fs::copy_options::overwrite_existing);
  }
  // Without its log the file does not have the last write yet.
  const fs::path bare = scratch / "bare.db";
  fs::copy_file(path, bare);
  auto without_log = db::Db::open(bare, db::OpenMode::read_only);
  ASSERT_TRUE(without_log.has_value());
  auto probe = without_log->query_value<std::string>("SELECT value FROM meta WHERE key = 'probe'");
  EXPECT_FALSE(probe && *probe) << "the last write must still be in the log";
}

// A backup as the program takes it, `probe` in its `meta`, with the digest kept beside it.
void make_store_backup(const fs::path& path, std::string_view probe) {
  TempDir scratch;
  auto opened = pos::store_open(scratch / "durnavi_pos.db");
  ASSERT_TRUE(opened.has_value()) << opened.error().chain();
  auto db = opened->lock();
  ASSERT_TRUE(pos::meta_set(*db, "probe", probe).has_value());
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(db->run("VACUUM INTO ?1", path.string()).has_value());
  keep_digest(path);
}

// The start after the one that put a restore in place (or tried): the restore step, the store, and the report.
std::string next_start(const fs::path& live, const fs::path& marker) {
  apply_pending_restore_at_start(live, marker);
  auto opened = pos::store_open(live);
  if (!opened) return "store: " + opened.error().chain();
  report_unapplied_restore_at_start(*opened, marker);
  return pos::meta_get(*opened->lock(), "probe").value_or("<yok>");
}

struct RestoreTrace {
  Json notice;
  std::vector<std::string> failed;  // the audit's "restore_backup_failed" rows: ref|reason
};
RestoreTrace restore_trace(const fs::path& live) {
  RestoreTrace t;
  t.notice = parse_json(file_rows(live, "SELECT value FROM meta WHERE key = 'restore_notice'").at(0)).value();
  t.failed =
      file_rows(live, "SELECT ref, reason FROM pos_audit_log WHERE action = 'restore_backup_failed' ORDER BY local_id");
  return t;
}

// A program killed at any step of a restore (a power cut, kill -9) leaves the live database whole and its last
// writes with it, or the restore complete; the next start clears what the restore left, and staff are told a
// restore that did not happen.
TEST(KilledRestore, TheNextStartPutsItRightAndTellsARestoreThatDidNotHappen) {
  ScopedTz tz{"<+03>-3"};
  struct Case {
    pos::RestoreStep step;
    const char* name;
    bool in_place;
  } cases[] = {
      {pos::RestoreStep::record_written, "record_written", false},
      {pos::RestoreStep::safety_copy_made, "safety_copy_made", false},
      {pos::RestoreStep::restored_file_written, "restored_file_written", false},
      {pos::RestoreStep::sidecars_aside, "sidecars_aside", false},
      {pos::RestoreStep::renamed, "renamed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path live = dir / "durnavi_pos.db";
    const fs::path marker = dir / "pending_restore.json";
    const fs::path backup = dir / "backups" / "pos-2025-03-01-1000.db";
    make_stopped_store(live, "canli");
    make_store_backup(backup, "yedek");
    write_text(marker, fmt::format(R"({{"backup_path":{}}})", quoted(backup)));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      apply_pending_restore_at_start(live, marker, [&](pos::RestoreStep reached) {
        if (reached == c.step) ::raise(SIGKILL);
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(next_start(live, marker), c.in_place ? "yedek" : "canli");
    RestoreTrace trace = restore_trace(live);
    if (c.in_place) {
      EXPECT_EQ(trace.notice["backup_path"], backup.string());
      EXPECT_FALSE(trace.notice.contains("reason"));
      EXPECT_TRUE(trace.failed.empty());
    } else {
      EXPECT_EQ(trace.notice["reason"], pos::kRestoreInterrupted);
      EXPECT_EQ(trace.notice["backup_path"], backup.string());
      EXPECT_EQ(trace.failed, std::vector<std::string>{fmt::format("{}|geri yükleme yapılmadı: {}", backup.string(),
                                                                   pos::kRestoreInterrupted)});
    }
    for (auto left : {".restore-tmp", "-wal.restore-old", "-shm.restore-old"})
      EXPECT_FALSE(fs::exists(with_suffix(live, left))) << left;
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(with_suffix(marker, pos::kRestoreRecordSuffix)));

    // Told once: the next start says nothing more.
    EXPECT_EQ(next_start(live, marker), c.in_place ? "yedek" : "canli");
    EXPECT_EQ(restore_trace(live).failed.size(), c.in_place ? 0u : 1u);
  }
}

// A restore refused when the program starts (the backup changed since it was asked for) keeps the database as it
// was, and says so to staff in place of the notice of an earlier restore, with the reason, and in the audit log.
TEST(RefusedRestore, IsToldOnTheNoticeWithItsReasonAndInTheAudit) {
  ScopedTz tz{"<+03>-3"};
  TempDir dir;
  const fs::path live = dir / "durnavi_pos.db";
  const fs::path marker = dir / "pending_restore.json";
  const fs::path backup = dir / "backups" / "pos-2025-03-01-1000.db";
  make_stopped_store(live, "canli");
  run_sql(live,
          R"(INSERT INTO meta VALUES('restore_notice', '{"backup_path":"eski.db","dropped":0,"restored_at":"x"}'))");
  make_store_backup(backup, "yedek");
  write_text(marker,
             fmt::format(R"({{"backup_path":{},"sha256":"{}"}})", quoted(backup), sha256_file_hex(backup).value()));
  run_sql(backup, "UPDATE meta SET value = 'degisti' WHERE key = 'probe'");

  EXPECT_EQ(next_start(live, marker), "canli");
  const std::string reason = "yedek checksum uyusmuyor (beklenen dosya degil) — geri yukleme iptal edildi";
  RestoreTrace trace = restore_trace(live);
  EXPECT_EQ(trace.notice["reason"], reason);
  EXPECT_EQ(trace.notice["backup_path"], backup.string());
  EXPECT_FALSE(trace.notice.contains("restored_at"));
  EXPECT_EQ(trace.failed,
            std::vector<std::string>{fmt::format("{}|geri yükleme yapılmadı: {}", backup.string(), reason)});
  EXPECT_FALSE(fs::exists(with_suffix(marker, pos::kRestoreRecordSuffix)));
  EXPECT_FALSE(fs::exists(with_suffix(live, ".restore-tmp")));

  EXPECT_EQ(next_start(live, marker), "canli");
  EXPECT_EQ(restore_trace(live).failed.size(), 1u);
}

}  // namespace
}  // namespace morvika::app
