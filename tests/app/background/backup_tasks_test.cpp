/*
 * Runs the upload and backup tasks against a fake cloud and a temporary store, then checks what
 * reached the cloud, the disk and `meta`. Spawned tasks run on the context's worker pool, so each
 * test drains the pool before it looks at any result.
 */
#include "background/backup_tasks.hpp"

#include <gtest/gtest.h>

#include "app/background/app_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/backup/backup.hpp"
#include "pos/store/meta.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;
using testing::BackgroundApp;
using testing::CannedResponse;
using testing::FakeCloud;

class BackupTasks : public ::testing::Test {
 protected:
  BackupTasks() { cloud_.on("POST", "/api/v1/pos/backup", CannedResponse{201, R"({"ok":true})"}); }

  std::vector<fs::path> backups() {
    // A directory that cannot be listed reads as no backups, so the size checks fail cleanly in
    // that case too.
    return pos::list_backup_files(app_.home().config_dir() / "backups").value_or(std::vector<fs::path>{});
  }

  // Declared before the app so that it is destroyed after it: a task still running can reach its
  // cloud.
  FakeCloud cloud_;
  BackgroundApp app_;
};

TEST_F(BackupTasks, TheUploadIsSentOnlyWhenTheDeviceIsConnected) {
  fs::path file = app_.home().home() / "pos-2025-03-07-1405.db";
  testing::write_text(file, "yedek");

  spawn_backup_upload(app_.ctx(), file.string());
  app_.drain();
  // Without the drain an empty list would prove nothing, as the upload might still be waiting in
  // the pool.
  EXPECT_TRUE(cloud_.requests().empty());

  app_.connect_cloud(cloud_.base_url());
  spawn_backup_upload(app_.ctx(), file.string());
  app_.drain();
  auto requests = cloud_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "yedek");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer cihaz-jetonu");
}

TEST_F(BackupTasks, TheBackgroundBackupTakesABackupAndUploadsIt) {
  app_.connect_cloud(cloud_.base_url());
  spawn_background_backup(app_.ctx());
  app_.drain();

  auto files = backups();
  ASSERT_EQ(files.size(), 1u);
  auto requests = cloud_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Backup-Filename"), files[0].filename().string());
  auto db = app_.store().lock();
  EXPECT_TRUE(pos::meta_get(*db, "last_backup_at").has_value());
}

TEST_F(BackupTasks, AFailedBackgroundBackupIsOneLineOnStandardError) {
  app_.connect_cloud(cloud_.base_url());
  fs::path dir = app_.home().config_dir() / "backups";
  // A plain file where the directory belongs makes creating the directory fail.
  testing::write_text(dir, "dizin degil");

  ::testing::internal::CaptureStderr();
  // Called directly, not spawned, so that its output falls between the start and the end of the
  // capture.
  background_backup_task(app_.ctx());
  std::string err = ::testing::internal::GetCapturedStderr();
  app_.drain();

  EXPECT_TRUE(err.starts_with(
      fmt::format("arka plan yedegi alinamadi (yutuldu): yedek dizini olusturulamadi: {}: ", dir.string())))
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_TRUE(cloud_.requests().empty());
}

}  // namespace
}  // namespace morvika::app
