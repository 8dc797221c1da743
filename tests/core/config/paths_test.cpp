/*
 * Checks where the program keeps its files, using a temporary home and environment variables that
 * each test changes as it needs. It covers the XDG directories and their fallbacks, the creation
 * of directories on use, and the one-time copy from the older "printagent" directory. That copy is
 * triggered by config_dir(), so the tests prepare the old files before their first call to it.
 */
#include "config/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace morvika::config {
namespace {

using morvika::testing::read_text;
using morvika::testing::write_text;

class Paths : public ::testing::Test {
 protected:
  // The copy of old files runs once per process, so without this reset only the first test to ask
  // for the directory could see it happen.
  void SetUp() override { reset_legacy_migration_for_testing(); }
  morvika::testing::TempHome home;
};

TEST_F(Paths, EveryPathFunctionUnderTheXdgDirectories) {
  fs::path cfg = home.config_dir();
  EXPECT_EQ(config_dir(), cfg);
  EXPECT_TRUE(fs::is_directory(cfg));
  EXPECT_EQ(config_file_path(), cfg / "config.json");
  EXPECT_EQ(db_path(), cfg / "durnavi_pos.db");
  EXPECT_EQ(device_token_fallback_path(), cfg / "device_token.secret");
  EXPECT_EQ(pending_restore_path(), cfg / "pending_restore.json");
  EXPECT_EQ(backups_dir(), cfg / "backups");
  EXPECT_EQ(logs_dir(), home.data_dir() / "logs");
  EXPECT_TRUE(fs::is_directory(home.data_dir() / "logs"));
  EXPECT_EQ(device_binding_dir(), home.data_dir() / "device-binding");
  EXPECT_EQ(user_config_home(), home.home() / ".config");
  EXPECT_EQ(app_cache_dir(), home.home() / ".cache" / "com.zelvano.morvika");
  EXPECT_EQ(product_image_dir(), home.home() / ".cache" / "com.zelvano.morvika" / "urun-gorsel");

  // Asking for a path inside the directory is enough to bring it back; config_dir() need not be
  // called first.
  fs::remove_all(cfg);
  EXPECT_EQ(db_path(), cfg / "durnavi_pos.db");
  EXPECT_TRUE(fs::is_directory(cfg)) << "a deleted directory is recreated by the next call";
}

TEST_F(Paths, AbsoluteXdgValuesWinAndRelativeOnesAreIgnored) {
  home.env().set("XDG_CONFIG_HOME", (home.home() / "cfg").string());
  home.env().set("XDG_DATA_HOME", (home.home() / "data").string());
  home.env().set("XDG_CACHE_HOME", (home.home() / "cache").string());
  EXPECT_EQ(config_dir(), home.home() / "cfg" / "morvika");
  EXPECT_EQ(logs_dir(), home.home() / "data" / "morvika" / "logs");
  EXPECT_EQ(user_config_home(), home.home() / "cfg");
  EXPECT_EQ(app_cache_dir(), home.home() / "cache" / "com.zelvano.morvika");

  // A relative value is treated as if the variable were not set, so the defaults under the home
  // directory return.
  home.env().set("XDG_CONFIG_HOME", "relative/cfg");
  home.env().set("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(config_dir(), home.config_dir());
  EXPECT_EQ(logs_dir(), home.data_dir() / "logs");
}

// An empty HOME counts as missing. The directory name derived from a project name is in lower case
// and without spaces.
TEST_F(Paths, EmptyHomeFallsBackToThePasswordEntry) {
  home.env().set("HOME", "");
  passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(home_dir(), fs::path(pw->pw_dir));
  EXPECT_EQ(project_dir_name("Print Agent"), "printagent");
  EXPECT_EQ(project_dir_name("Morvika"), "morvika");
}

TEST_F(Paths, LegacyCopyTakesOnlyConfigAndDatabaseFilesAndNeverOverwrites) {
  fs::path old_dir = home.home() / ".config" / "printagent";
  write_text(old_dir / "config.json", "{\"old\":true}");
  write_text(old_dir / "a.db", "db");
  write_text(old_dir / "a.db-wal", "wal");
  write_text(old_dir / "notes.txt", "notes");
  // A directory whose name ends like a database: the copy must go by file type as well as by name.
  fs::create_directories(old_dir / "x.db");
  // Already present in the new directory, so it must survive while a.db beside it is still copied.
  write_text(home.config_dir() / "a.db-wal", "newer wal");

  fs::path cfg = config_dir();
  EXPECT_EQ(read_text(cfg / "config.json"), "{\"old\":true}");
  EXPECT_EQ(read_text(cfg / "a.db"), "db");
  EXPECT_EQ(read_text(cfg / "a.db-wal"), "newer wal");
  EXPECT_FALSE(fs::exists(cfg / "notes.txt"));
  EXPECT_FALSE(fs::exists(cfg / "x.db"));
  EXPECT_TRUE(fs::exists(old_dir / "config.json")) << "old files are copied, not moved";

  // Once per process: a later call copies nothing, even with the new config.json gone.
  fs::remove(cfg / "config.json");
  config_dir();
  EXPECT_FALSE(fs::exists(cfg / "config.json"));
}

// A config.json in the new directory stops the whole copy, not just that file: the old database is
// left behind even though the new directory has none.
TEST_F(Paths, LegacyCopySkipsWhenTheNewDirectoryHasAConfig) {
  fs::path old_dir = home.home() / ".config" / "printagent";
  write_text(old_dir / "config.json", "old");
  write_text(old_dir / "durnavi_pos.db", "db");
  write_text(home.config_dir() / "config.json", "new");
  fs::path cfg = config_dir();
  EXPECT_EQ(read_text(cfg / "config.json"), "new");
  EXPECT_FALSE(fs::exists(cfg / "durnavi_pos.db"));
}

}  // namespace
}  // namespace morvika::config
