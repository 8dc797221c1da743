/*
 * Tests for checking a backup file, requesting its restore and accepting an extra backup
 * directory, run on real files in a temporary directory. The fixture makes one genuine backup and
 * one file of plain text, and the tests derive the other files from them. verify_backup_file
 * answers with findings about a file it can read and returns an error for a missing file or a
 * malformed path. request_restore turns the same findings into errors, and a refused request must
 * leave no marker behind.
 */
#include <gtest/gtest.h>

#include "db/db.hpp"
#include "pos/backup/backup.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"
#include "util/crypto.hpp"

namespace morvika::pos {
namespace {

using testing::TempDir;
using testing::TestStore;

// toupper takes an int in the range of unsigned char, so a negative char passed without the cast
// would be undefined behaviour.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class VerifyBackup : public ::testing::Test {
 protected:
  // EXPECT is used here because the ASSERT macros return from the enclosing function, which a
  // constructor does not allow.
  VerifyBackup() {
    auto info = create_backup(store_.shared(), dir_ / "backups");
    EXPECT_TRUE(info.has_value());
    backup_ = info->path;
    digest_ = sha256_file_hex(backup_).value();
    not_a_db_ = dir_ / "pos-2025-01-01-0000.db";
    // 4096 bytes of 'x' carry no SQLite header, so the content fails although the name ends in
    // .db. The tests rely on the exact size and fill when they compute the expected digest.
    testing::write_text(not_a_db_, std::string(4096, 'x'));
  }

  TestStore store_;
  TempDir dir_;
  fs::path backup_;
  std::string digest_;
  fs::path not_a_db_;
};

TEST_F(VerifyBackup, ComparesTheExpectedDigestIgnoringCaseButNothingElse) {
  struct Case {
    const char* name;
    std::optional<std::string> expected;
    // Three states: nullopt means that no digest was given to compare, which is not the same as a
    // mismatch (false).
    std::optional<bool> checksum_ok;
  };
  // The 63 characters are a true prefix of the digest, so comparing only the common length would
  // wrongly match. An empty string is a digest that was given and differs, unlike nullopt.
  const Case cases[] = {
      {"no digest", std::nullopt, std::nullopt},
      {"same digest", digest_, true},
      {"upper case", upper(digest_), true},
      {"63 characters", digest_.substr(0, 63), false},
      {"not trimmed", digest_ + " ", false},
      {"empty", std::string(), false},
      {"another file's digest", sha256_hex("baska"), false},
  };
  for (const auto& c : cases) {
    auto check = verify_backup_file(backup_, c.expected);
    // gtest evaluates the streamed text only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(check.has_value()) << c.name << ": " << check.error().chain();
    EXPECT_EQ(check->checksum_ok, c.checksum_ok) << c.name;
    // The digest and the integrity are judged apart: a wrong expected digest leaves integrity_ok
    // true, and sha256 still holds the computed value.
    EXPECT_TRUE(check->integrity_ok) << c.name;
    EXPECT_EQ(check->sha256, digest_) << c.name;
    EXPECT_EQ(check->size_bytes, fs::file_size(backup_)) << c.name;
    EXPECT_EQ(check->path, backup_.string()) << c.name;
  }
}

TEST_F(VerifyBackup, AFileThatIsNotADatabaseFailsIntegrityWithoutAnError) {
  auto check = verify_backup_file(not_a_db_, std::nullopt);
  ASSERT_TRUE(check.has_value()) << check.error().chain();
  EXPECT_FALSE(check->integrity_ok);
  EXPECT_EQ(check->size_bytes, 4096u);
  EXPECT_EQ(check->sha256, sha256_hex(std::string(4096, 'x')));
  // The doubled braces are fmt's escape for literal ones. checksum_ok must be written as null
  // rather than left out when no digest was given.
  EXPECT_EQ(to_text(write_record(*check)),
            fmt::format(R"({{"path":"{}","size_bytes":4096,"sha256":"{}","checksum_ok":null,"integrity_ok":false}})",
                        not_a_db_.string(), check->sha256));
}

// A copy of the backup changed by `sql` (run on a connection of its own).
fs::path altered_copy(const fs::path& backup, const fs::path& target, std::string_view sql) {
  // Without options copy_file throws if the target exists, so each call within a test needs a
  // target name of its own.
  fs::copy_file(backup, target);
  auto db = db::Db::open(target, db::OpenMode::read_write);
  EXPECT_TRUE(db.has_value());
  // A failed EXPECT does not stop the function, so the result is tested again before it is used.
  // The connection ends with the function, before the caller reads the file.
  if (db) {
    EXPECT_TRUE(db->exec(sql).has_value()) << sql;
  }
  return target;
}

// SQLite opens an empty file as a valid empty database, so a plain integrity check would accept
// it. Tables and schema version therefore count towards integrity_ok too.
TEST_F(VerifyBackup, ASoundFileThatIsNotThisProgramsDatabaseIsNotSoundAndIsNotRestored) {
  constexpr std::string_view kNotOurs = "yedek dosyası bu programın veritabanı değil";
  const std::string all_missing =
      fmt::format("{}: eksik tablolar: meta, staff, sessions, orders, order_items, sync_queue", kNotOurs);
  // An empty file also has schema version 0, yet the expected reason is the missing tables: that
  // finding is reported ahead of the version.
  fs::path empty = dir_ / "pos-bos.db";
  testing::write_text(empty, "");
  fs::path foreign = dir_ / "pos-yabanci.db";
  {
    // The inner block closes this connection before the file is verified.
    auto db = db::Db::open(foreign);
    ASSERT_TRUE(db && db->exec("CREATE TABLE notlar(metin TEXT); INSERT INTO notlar VALUES ('alisveris')"));
  }
  struct Case {
    fs::path file;
    std::string reason;
  };
  // Version 99 is above the supported 33 and refused as newer, 0 is refused although all tables
  // are there, and dropping staff must name that one table only.
  const Case cases[] = {
      {empty, all_missing},
      {foreign, all_missing},
      {altered_copy(backup_, dir_ / "pos-yeni.db", "PRAGMA user_version = 99"),
       "yedek daha yeni bir sürümden: şema sürümü 99, bu program en çok 33 sürümünü açabilir"},
      {altered_copy(backup_, dir_ / "pos-surumsuz.db", "PRAGMA user_version = 0"),
       fmt::format("{}: şema sürümü 0", kNotOurs)},
      {altered_copy(backup_, dir_ / "pos-kasiyersiz.db", "DROP TABLE staff"),
       fmt::format("{}: eksik tablolar: staff", kNotOurs)},
  };
  fs::path marker = dir_ / "pending_restore.json";
  for (const auto& c : cases) {
    auto check = verify_backup_file(c.file, std::nullopt);
    ASSERT_TRUE(check.has_value()) << c.file << ": " << check.error().chain();
    EXPECT_FALSE(check->integrity_ok) << c.file;
    EXPECT_EQ(check->not_ours, c.reason) << c.file;
    // The answer of a verification is unchanged: the file is simply not sound.
    EXPECT_EQ(to_text(write_record(*check)).find("not_ours"), std::string::npos);

    // The file's own digest is passed, so the checksum matches and cannot be the cause of the
    // refusal.
    auto restore = request_restore(marker, c.file, check->sha256);
    ASSERT_FALSE(restore.has_value()) << c.file;
    EXPECT_EQ(restore.error().chain(), c.reason);
    EXPECT_FALSE(fs::exists(marker));
  }
  // Our own backup, of an older schema version too, is sound.
  fs::path older = altered_copy(backup_, dir_ / "pos-eski.db", "PRAGMA user_version = 3");
  for (const fs::path& file : {backup_, older}) {
    auto check = verify_backup_file(file, std::nullopt).value();
    EXPECT_TRUE(check.integrity_ok) << file;
    EXPECT_FALSE(check.not_ours.has_value()) << file;
  }
}

TEST_F(VerifyBackup, APathHoldingANulIsRefused) {
  // The NUL is added as a counted string because a literal would end at it. The part before it is
  // the path of the real backup, so a C call that stops at the NUL would open that file and the
  // check would seem to succeed for another path.
  std::string cut = backup_.string() + std::string(1, '\0') + "/../baska.db";
  auto check = verify_backup_file(cut, std::nullopt);
  ASSERT_FALSE(check.has_value());
  EXPECT_EQ(check.error().chain(), "yedek dosyası yolu geçersiz (NUL karakteri içeriyor)");
  EXPECT_EQ(validate_backup_extra_dir("/tmp/yedek" + std::string(1, '\0') + "x").error().chain(),
            "yedek dizini yolu geçersiz (NUL karakteri içeriyor)");
}

TEST_F(VerifyBackup, AMissingFileIsAnError) {
  // Unlike a damaged file, a missing one gives no findings at all, so the result itself is the
  // error.
  auto check = verify_backup_file(dir_ / "yok.db", std::nullopt);
  ASSERT_FALSE(check.has_value());
  EXPECT_EQ(check.error().chain(), fmt::format("yedek dosyasi bulunamadi: {}", (dir_ / "yok.db").string()));
}

TEST_F(VerifyBackup, ARestoreRequestWritesTheMarkerWithTheComputedDigest) {
  fs::path marker = dir_ / "a" / "b" / "pending_restore.json";
  // A marker from an earlier request is already there and must be replaced whole.
  testing::write_text(marker, "onceki istek");
  // The digest is given in upper case, but the marker must hold the computed lower-case one.
  auto restore = request_restore(marker, backup_, upper(digest_));
  ASSERT_TRUE(restore.has_value()) << restore.error().chain();
  EXPECT_EQ(*restore, (PendingRestore{backup_.string(), digest_}));
  EXPECT_EQ(testing::read_text(marker),
            fmt::format(R"({{"backup_path":"{}","sha256":"{}"}})", backup_.string(), digest_));

  fs::path fresh = dir_ / "yeni" / "dizin" / "pending_restore.json";
  // The directories above this marker do not exist yet, so the request has to create them. Without
  // an expected digest the marker still comes out the same.
  ASSERT_TRUE(request_restore(fresh, backup_, std::nullopt).has_value());
  EXPECT_EQ(testing::read_text(fresh), testing::read_text(marker));
}

TEST_F(VerifyBackup, ARestoreRequestIsRefusedForABadFileAndWritesNoMarker) {
  // The cases share one marker path, so a marker written by any of them would fail the check after
  // it.
  fs::path marker = dir_ / "pending_restore.json";
  struct Case {
    fs::path backup;
    std::optional<std::string> expected;
    std::string error;
  };
  const Case cases[] = {
      {backup_, sha256_hex("baska"), "yedek checksum uyusmuyor — geri yukleme iptal"},
      // Integrity is judged first.
      {not_a_db_, sha256_hex("baska"), "yedek butunluk kontrolunden gecemedi (bozuk) — geri yukleme iptal"},
      {dir_ / "yok.db", std::nullopt, fmt::format("yedek dosyasi bulunamadi: {}", (dir_ / "yok.db").string())},
  };
  for (const auto& c : cases) {
    auto restore = request_restore(marker, c.backup, c.expected);
    ASSERT_FALSE(restore.has_value()) << c.error;
    EXPECT_EQ(restore.error().chain(), c.error);
    EXPECT_FALSE(fs::exists(marker));
  }
}

// A home directory outside every system directory: the temporary directory of the tests may lie below one
// (/dev/shm, /var/tmp), so the home is made under the working directory.
class HomeOutsideSystemDirs {
 public:
  HomeOutsideSystemDirs() {
    // mkdtemp replaces the six X in place, so it needs a writable string, and path_ may be taken
    // from it only after the call.
    std::string tmpl = (fs::current_path() / "ev-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    env_.set("HOME", path_.string());
  }
  ~HomeOutsideSystemDirs() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  testing::EnvGuard env_;
};

TEST(ValidateBackupExtraDir, RefusesRootsTheHomeItselfAndSystemDirectories) {
  // HOME must point to the new directory before the first validation, since the cases below are
  // built from its path.
  HomeOutsideSystemDirs home;
  std::string h = home.path().string();
  struct Case {
    std::string text;
    std::optional<std::string> error;  // none: accepted
  };
  // Blank text is accepted, and surrounding blanks are trimmed. System directories match by whole
  // path component, so /variable-yedek is not below /var. The path is resolved before it is
  // judged: /etc/../var/lib is refused for /var, not for /etc.
  const Case cases[] = {
      {"", std::nullopt},
      {"  \t ", std::nullopt},
      {h + "/yedekler", std::nullopt},
      {" " + h + "/a/b ", std::nullopt},
      {"/variable-yedek", std::nullopt},
      {"/", "kök dizin (/) izin verilmez"},
      {"C:", "sürücü kökü (C:) izin verilmez"},
      {"D:/", "sürücü kökü (D:/) izin verilmez"},
      {h, "ev dizininin KENDİSİ izin verilmez (bir alt dizin seçin)"},
      {h + "/", "ev dizininin KENDİSİ izin verilmez (bir alt dizin seçin)"},
      {h + "/x/..", "ev dizininin KENDİSİ izin verilmez (bir alt dizin seçin)"},
      {"/var/tmp/yedek", "sistem dizini (/var) izin verilmez"},
      {"/etc/../var/lib", "sistem dizini (/var) izin verilmez"},
      {"/usr", "sistem dizini (/usr) izin verilmez"},
      {"/proc/self", "sistem dizini (/proc) izin verilmez"},
      {"/Program Files (x86)/yedek", "sistem dizini (/Program Files (x86)) izin verilmez"},
  };
  // With x on disk, the path ending in /x/.. names the home both by its text and by walking the
  // directories.
  fs::create_directories(home.path() / "x");
  for (const auto& c : cases) {
    auto result = validate_backup_extra_dir(c.text);
    if (!c.error) {
      EXPECT_TRUE(result.has_value()) << c.text << ": " << result.error().chain();
    } else {
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error().chain(), *c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace morvika::pos
