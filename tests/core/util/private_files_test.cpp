// The application's files are private to the user by their own modes, whatever the process umask.
#include <gtest/gtest.h>

#include "db/db.hpp"
#include "support/temp_dir.hpp"
#include "util/file.hpp"

namespace morvika {
namespace {

namespace fs = std::filesystem;
using testing::permission_bits;
using testing::ScopedUmask;
using testing::TempDir;

TEST(PrivateFiles, NewDirectoriesAndFilesAreTheUsersAlone) {
  ScopedUmask permissive(022);
  TempDir dir;
  fs::create_directories(dir / "var");
  fs::permissions(dir / "var", fs::perms(0755));

  ASSERT_TRUE(create_private_dirs(dir / "var" / "a" / "b").has_value());
  EXPECT_EQ(permission_bits(dir / "var" / "a"), 0700);
  EXPECT_EQ(permission_bits(dir / "var" / "a" / "b"), 0700);
  EXPECT_EQ(permission_bits(dir / "var"), 0755) << "an existing directory is left to the start-up pass";
  ASSERT_TRUE(write_file_atomic(dir / "var" / "a" / "config.json", "{}").has_value());
  EXPECT_EQ(permission_bits(dir / "var" / "a" / "config.json"), 0600);

  testing::write_text(dir / "dosya", "x");
  auto blocked = create_private_dirs(dir / "dosya" / "alt");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().chain(), "Not a directory (os error 20)");
  EXPECT_EQ(create_private_dirs(dir / "dosya").error().chain(), "File exists (os error 17)");
}

TEST(PrivateFiles, ANewDatabaseAndItsSidecarsArePrivate) {
  ScopedUmask permissive(022);
  TempDir dir;
  auto db = db::Db::open(dir / "durnavi_pos.db");
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->exec("PRAGMA journal_mode = WAL; CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('x');"));
  for (const char* name : {"durnavi_pos.db", "durnavi_pos.db-wal", "durnavi_pos.db-shm"})
    EXPECT_EQ(permission_bits(dir / name), 0600) << name;
  // Special names are SQLite's own and create no file.
  ASSERT_TRUE(db::Db::open(":memory:").has_value());
  EXPECT_FALSE(fs::exists(":memory:"));
}

TEST(PrivateFiles, AnExistingTreeIsTightenedWithoutFollowingLinks) {
  TempDir dir;
  fs::path root = dir / "morvika";
  TempDir outside;
  testing::write_text(outside / "baskasi.txt", "x");
  fs::permissions(outside / "baskasi.txt", fs::perms(0644));
  fs::permissions(outside.path(), fs::perms(0755));

  struct Entry {
    std::string path;
    int before, after;
  };
  const std::vector<Entry> files = {
      {"durnavi_pos.db", 0644, 0600},
      {"durnavi_pos.db-wal", 0664, 0600},
      {"backups/pos-2025-03-07-1405.db", 0644, 0600},
      {"kurulum.sh", 0755, 0700},
      {"device_token.secret", 0600, 0600},
      {"backups/eski/pos-x.db", 0640, 0600},
  };
  for (const auto& f : files) {
    testing::write_text(root / f.path, "x");
    fs::permissions(root / f.path, fs::perms(f.before));
  }
  for (const char* d : {"", "backups", "backups/eski"}) fs::permissions(root / d, fs::perms(0755));
  fs::create_symlink(outside / "baskasi.txt", root / "baglanti.db");
  fs::create_symlink(outside.path(), root / "disari");

  EXPECT_EQ(tighten_private_tree(root), 8u);  // five files and three directories
  for (const auto& f : files) EXPECT_EQ(permission_bits(root / f.path), f.after) << f.path;
  for (const char* d : {"", "backups", "backups/eski"}) EXPECT_EQ(permission_bits(root / d), 0700) << d;
  // What the links point at is somebody else's business.
  EXPECT_EQ(permission_bits(outside / "baskasi.txt"), 0644);
  EXPECT_EQ(permission_bits(outside.path()), 0755);
  EXPECT_EQ(tighten_private_tree(root), 0u);
  EXPECT_EQ(tighten_private_tree(dir / "yok"), 0u);
}

}  // namespace
}  // namespace morvika
