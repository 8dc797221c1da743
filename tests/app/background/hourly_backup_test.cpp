/*
 * Runs the hourly pass on a real store with a write-ahead log: it takes a backup, checks the copy,
 * records the verdict in `meta`, uploads a good copy and then truncates the log. The upload goes
 * through the worker pool, so tests drain it before they count requests. Each way the backup can
 * go wrong must still end in the checkpoint.
 */
#include "background/hourly_backup.hpp"

#include <gtest/gtest.h>

#include "app/background/app_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/backup/backup.hpp"
#include "pos/store/meta.hpp"
#include "support/log_capture.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;
using testing::BackgroundApp;
using testing::CannedResponse;
using testing::FakeCloud;
using testing::ScopedLogCapture;

class HourlyBackup : public ::testing::Test {
 protected:
  HourlyBackup() {
    // One minute throughout: however many passes a loop makes, they write one file.
    set_clock(std::make_shared<ManualClock>(*parse_rfc3339("2025-03-07T11:05:30Z")));
    cloud_.on("POST", "/api/v1/pos/backup", CannedResponse{201, R"({"ok":true})"});
    app_.connect_cloud(cloud_.base_url());
    // Leaves something in the write-ahead log for the checkpoint to fold in.
    auto db = app_.store().lock();
    EXPECT_TRUE(pos::meta_set(*db, "hourly_probe", "1").has_value());
  }

  // Gives the real clock back, or later tests in the same process would stay at the fixed minute.
  ~HourlyBackup() override { set_clock(nullptr); }

  std::optional<std::string> meta(std::string_view key) {
    auto db = app_.store().lock();
    return pos::meta_get(*db, key);
  }
  // Appends to the file name, not as a new path part. A missing file throws here, so a size of 0
  // means that the log is there and empty.
  std::uintmax_t wal_size() {
    fs::path wal = app_.store().path();
    wal += "-wal";
    return fs::file_size(wal);
  }
  std::vector<fs::path> backups() {
    return pos::list_backup_files(app_.home().config_dir() / "backups").value_or(std::vector<fs::path>{});
  }
  // Keeps the lines of the background target as "LEVEL message", so that what the store or the
  // cloud client logs cannot upset the exact comparisons.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    for (const auto& e : logs_.events())
      if (e.target == "zelvano_morvika::background")
        out.push_back(std::string(log::level_name(e.level)) + " " + e.message);
    return out;
  }

  FakeCloud cloud_;
  BackgroundApp app_;
  ScopedLogCapture logs_;
};

TEST_F(HourlyBackup, APassingBackupIsRecordedUploadedAndTheLogCheckpointed) {
  // The log must hold something beforehand, or finding it empty after the pass would prove
  // nothing.
  ASSERT_GT(wal_size(), 0u);
  hourly_backup_pass(app_.ctx());
  app_.drain();

  auto files = backups();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(meta("last_backup_verify_ok"), "1");
  // The size is in whole kilobytes, rounded down: a file of 5000 bytes would be logged as 4 KB.
  EXPECT_EQ(logged(), (std::vector<std::string>{fmt::format("DEBUG S041b: saatlik otomatik yedek OK ({} KB) — {}",
                                                            fs::file_size(files[0]) / 1024, files[0].string()),
                                                "DEBUG B99: WAL checkpoint (TRUNCATE) tamam"}));
  auto requests = cloud_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Backup-Filename"), files[0].filename().string());
  EXPECT_EQ(wal_size(), 0u);
}

TEST_F(HourlyBackup, ABackupFailingItsIntegrityCheckIsKeptButNotUploaded) {
  {
    // A row that breaks its table's NOT NULL rule survives the copy and fails the check on it. Written by a
    // second connection, so that the store's connection reads the altered table definition afresh.
    auto db = db::Db::open(app_.store().path(), db::OpenMode::read_write);
    ASSERT_TRUE(db.has_value());
    // The NULL goes in while the column still allows it; the stored definition is then rewritten
    // to NOT NULL, which leaves the row in breach without damaging the file.
    ASSERT_TRUE(
        db->exec("CREATE TABLE broken(x INTEGER); INSERT INTO broken VALUES (NULL);"
                 "PRAGMA writable_schema = ON;"
                 "UPDATE sqlite_schema SET sql = 'CREATE TABLE broken(x INTEGER NOT NULL)' WHERE name = 'broken';"
                 "PRAGMA writable_schema = OFF;")
            .has_value());
  }
  hourly_backup_pass(app_.ctx());
  app_.drain();

  auto files = backups();
  ASSERT_EQ(files.size(), 1u);
  // The verdict is written for a bad copy too. The checksum still matches, as the copy was not
  // altered; the integrity check alone fails it.
  EXPECT_EQ(meta("last_backup_verify_ok"), "0");
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          fmt::format("ERROR S041b: saatlik otomatik yedek/doğrulama hatası: otomatik yedek smoke-test "
                                      "BASARISIZ (integrity=false, checksum_ok=Some(true)): {}",
                                      files[0].string()),
                          "DEBUG B99: WAL checkpoint (TRUNCATE) tamam"}));
  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_EQ(wal_size(), 0u);
}

TEST_F(HourlyBackup, ABackupThatCannotBeTakenWritesNoVerdictAndStillCheckpoints) {
  fs::path dir = app_.home().config_dir() / "backups";
  // A plain file in place of the directory stops the backup before there is any copy to check.
  testing::write_text(dir, "dizin degil");
  hourly_backup_pass(app_.ctx());
  app_.drain();

  // No verdict at all differs from "0", which would say that a copy was made and found bad.
  EXPECT_FALSE(meta("last_backup_verify_ok").has_value());
  auto lines = logged();
  // Asserted first, because the lines are then read by index.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(fmt::format(
      "ERROR S041b: saatlik otomatik yedek/doğrulama hatası: yedek dizini olusturulamadi: {}: ", dir.string())))
      << lines[0];
  EXPECT_EQ(lines[1], "DEBUG B99: WAL checkpoint (TRUNCATE) tamam");
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(HourlyBackup, TheLoopWaitsOneIntervalBeforeItsFirstPassAndStopsAtOnce) {
  { auto loop = start_hourly_backup_loop(app_.ctx(), std::chrono::hours(1)); }
  // An hour's wait is cut short by the end of the scope, so no pass may have run, either at the
  // start or at the stop.
  EXPECT_TRUE(backups().empty());
  EXPECT_TRUE(logged().empty());

  {
    auto loop = start_hourly_backup_loop(app_.ctx(), std::chrono::milliseconds(1));
    // The checkpoint line is the last one of a pass, so seeing it means that the backup and its
    // verdict are already in place.
    ASSERT_TRUE(testing::eventually([&] { return logs_.count_containing("B99: WAL checkpoint") > 0; }));
  }
  // Finishes the uploads posted by the loop, however many passes it made before it stopped.
  app_.drain();
  EXPECT_EQ(backups().size(), 1u);
  EXPECT_EQ(meta("last_backup_verify_ok"), "1");
}

}  // namespace
}  // namespace morvika::app
