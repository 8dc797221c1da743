// The application's files are private to the user by their own modes, whatever the process umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "db/db.hpp"
#include "support/temp_dir.hpp"
#include "util/crypto.hpp"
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
  EXPECT_EQ(blocked.error().chain(), "bir dizin değil (sistem hata kodu 20)");
  EXPECT_EQ(create_private_dirs(dir / "dosya").error().chain(), "dosya zaten var (sistem hata kodu 17)");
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

// Only a regular file is read: a FIFO without a writer would hold the reader for ever (this test would never
// end), a device or a directory is no file of ours. A link to a regular file is followed.
TEST(FileReads, OnlyARegularFileIsRead) {
  TempDir dir;
  testing::write_text(dir / "dosya", "içerik");
  fs::create_symlink(dir / "dosya", dir / "baglanti");
  ASSERT_EQ(::mkfifo((dir / "boru").c_str(), 0600), 0);
  fs::create_symlink(dir / "boru", dir / "boruya");
  fs::create_directories(dir / "dizin");
  const std::string not_regular = "normal bir dosya değil";
  struct Case {
    fs::path path;
    std::string read;  // the content, or the error
  } cases[] = {
      {dir / "dosya", "içerik"},
      {dir / "baglanti", "içerik"},
      {dir / "boru", not_regular},
      {dir / "boruya", not_regular},
      {dir / "dizin", not_regular},
      {"/dev/null", not_regular},
      {dir / "yok", "böyle bir dosya ya da dizin yok (sistem hata kodu 2)"},
  };
  for (const auto& c : cases) {
    auto text = read_file(c.path);
    EXPECT_EQ(text ? *text : text.error().chain(), c.read) << c.path;
    auto digest = sha256_file_hex(c.path);
    EXPECT_EQ(digest ? *digest : digest.error().chain(), text ? sha256_hex(*text) : c.read) << c.path;
  }
}

// A new file never goes through a link: whatever holds the name fails the exclusive creation, and the
// replacing forms remove the link itself. The file a link leads to keeps its content.
TEST(FileWrites, NothingIsWrittenThroughAPlantedLink) {
  ScopedUmask permissive(022);
  TempDir dir;
  TempDir outside;
  auto victim = [&] { return testing::read_text(outside / "kurban"); };
  testing::write_text(outside / "kurban", "dokunulmaz");
  fs::create_symlink(outside / "kurban", dir / "baglanti");
  fs::create_symlink(outside / "yok", dir / "bosa");
  testing::write_text(dir / "var", "eski");
  ASSERT_EQ(::mkfifo((dir / "boru").c_str(), 0600), 0);
  for (const char* name : {"baglanti", "bosa", "var", "boru"}) {
    auto created = create_new_file(dir / name);
    EXPECT_EQ(created ? std::string("created") : created.error().chain(), "dosya zaten var (sistem hata kodu 17)")
        << name;
  }
  EXPECT_FALSE(fs::exists(outside / "yok"));

  for (const char* name : {"baglanti", "bosa"}) {
    auto fd = replace_with_new_file(dir / name);
    ASSERT_TRUE(fd) << fd.error().chain();
    ASSERT_TRUE(write_all(fd->get(), "yeni"));
    ASSERT_TRUE(fd->close());
    EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
    EXPECT_EQ(testing::read_text(dir / name), "yeni") << name;
    EXPECT_EQ(permission_bits(dir / name), 0600) << name;
  }
  EXPECT_EQ(victim(), "dokunulmaz");
  EXPECT_FALSE(fs::exists(outside / "yok"));

  // The whole-or-nothing write replaces the link at its name and leaves no temporary file behind.
  fs::create_symlink(outside / "kurban", dir / "ayar.json");
  ASSERT_TRUE(write_file_atomic(dir / "ayar.json", "{}"));
  EXPECT_FALSE(fs::is_symlink(dir / "ayar.json"));
  EXPECT_EQ(testing::read_text(dir / "ayar.json"), "{}");
  EXPECT_EQ(permission_bits(dir / "ayar.json"), 0600);
  EXPECT_EQ(victim(), "dokunulmaz");
  ASSERT_TRUE(write_file_atomic(dir / "ayar.json", "{\"a\":1}"));
  EXPECT_EQ(testing::read_text(dir / "ayar.json"), "{\"a\":1}");
  EXPECT_EQ(write_file_atomic(dir / "yok" / "ayar.json", "{}").error().chain(),
            "böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ayar.json", "baglanti", "boru", "bosa", "var"}));
}

std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// A name longer than a directory entry holds loses characters before its extension, whole ones only.
TEST(PrivateFiles, ANameIsShortenedToWhatADirectoryEntryHoldsKeepingItsExtension) {
  struct Case {
    std::string name;
    std::string fitted;
  } cases[] = {
      {"rapor.png", "rapor.png"},
      {repeated("a", 251) + ".png", repeated("a", 251) + ".png"},
      {repeated("a", 252) + ".png", repeated("a", 251) + ".png"},
      // Two bytes a letter: the 251 bytes before the extension hold 125 of them, never half of the 126th.
      {repeated("ş", 130) + ".png", repeated("ş", 125) + ".png"},
      {"a" + repeated("ş", 200) + ".png", "a" + repeated("ş", 125) + ".png"},
      {repeated("😀", 70) + ".jpeg", repeated("😀", 62) + ".jpeg"},
      {repeated("ş", 200), repeated("ş", 127)},
      {"." + repeated("ş", 200), "." + repeated("ş", 127)},
      // An "extension" that leaves no room before it is no extension to keep.
      {"a." + repeated("ş", 200), "a." + repeated("ş", 126)},
  };
  for (const auto& c : cases) {
    std::string fitted = fit_file_name(c.name);
    EXPECT_EQ(fitted, c.fitted) << c.name;
    EXPECT_LE(fitted.size(), kFileNameMaxBytes) << c.name;
  }
  EXPECT_EQ(fit_file_name("özet-rapor.pdf", 7), "öz.pdf");
  EXPECT_EQ(fit_file_name("özet-rapor.pdf", 6), "ö.pdf");
  EXPECT_EQ(fit_file_name("özet-rapor.pdf", 5), "özet");
}

// A name that fits is written under that name, although the temporary name beside it would not fit whole.
TEST(PrivateFiles, TheWholeOrNothingWriteTakesEveryNameThatFits) {
  TempDir dir;
  const std::string longest = "a" + repeated("ş", 125) + ".png";
  ASSERT_EQ(longest.size(), kFileNameMaxBytes);
  auto written = write_file_atomic(dir / longest, "resim");
  ASSERT_TRUE(written) << written.error().chain();
  EXPECT_EQ(testing::read_text(dir / longest), "resim");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(write_file_atomic(dir / (longest + "x"), "resim").error().chain(),
            "dosya adı çok uzun (sistem hata kodu 36)");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace morvika
