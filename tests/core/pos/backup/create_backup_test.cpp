/*
 * Drives create_backup, prune_backups, wal_checkpoint and the helpers that list, name and clean up
 * backup files, with a real SQLite store and real files in temporary directories. The fixture
 * fixes the time zone and the clock, so file names and recorded times can be compared exactly. The
 * create_backup tests first put a marker or a setting into the meta table, then take a backup,
 * then compare the returned info with the files on disk and with the meta rows written back. The
 * retention tests need no store: they write tiny files under backup names and check which ones
 * prune_backups leaves.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pos/backup/backup.hpp"
#include "pos/store/meta.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_tz.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"
#include "util/crypto.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::ScopedLogCapture;
using testing::ScopedTz;
using testing::TempDir;
using testing::TempHome;
using testing::TestStore;

// The parse result is dereferenced without a check, so the text must be a valid RFC 3339 time.
SysTime at(std::string_view text) {
  return *parse_rfc3339(text);
}

// Looks inside a backup through a read-only connection, so that the check itself does not alter
// the file. A file that will not open, a failed query and a missing key all come back as nullopt,
// and each of them fails a comparison with an expected value.
std::optional<std::string> meta_in_file(const fs::path& file, std::string_view key) {
  auto db = db::Db::open(file, db::OpenMode::read_only);
  if (!db) return std::nullopt;
  return db->query_value<std::string>("SELECT value FROM meta WHERE key = ?1", key).value_or(std::nullopt);
}

class CreateBackup : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so store_ is already built when the manual
  // clock takes over.
  CreateBackup() { set_clock(clock_); }
  // The clock is set through a free function and outlives the fixture object, so it is reset here;
  // otherwise the fixed time would carry over into later tests of the same process.
  ~CreateBackup() override { set_clock(nullptr); }

  // The lock is held only inside the helper, so the store is free again when the test goes on to
  // create_backup. A failed ASSERT returns from this helper alone: the test is marked failed but
  // keeps running.
  void set_meta(std::string_view key, std::string_view value) {
    auto db = store_.lock();
    ASSERT_TRUE(meta_set(*db, key, value).has_value());
  }
  std::optional<std::string> meta(std::string_view key) {
    auto db = store_.lock();
    return meta_get(*db, key);
  }
  fs::path backups() const { return home_.config_dir() / "backups"; }
  // A directory that cannot be listed turns into an empty list, so the size and content checks of
  // the callers fail instead of throwing.
  std::vector<fs::path> backup_files(const fs::path& dir) const {
    return list_backup_files(dir).value_or(std::vector<fs::path>{});
  }

  // POSIX zone strings count hours west of Greenwich, so "-3" means three hours ahead of UTC:
  // 11:05:30Z is 14:05:30 on the local clock, which is where the "1405" in the expected names
  // comes from.
  ScopedTz tz_{"<+03>-3"};
  TempHome home_;
  // The time stands still until a test calls advance(), so all backups of one test fall into the
  // same minute unless it moves the clock. The 30 seconds are there to be lost in the file name
  // and kept in created_at.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(at("2025-03-07T11:05:30Z"));
  TestStore store_;
};

TEST_F(CreateBackup, WritesAnIntactCopyNamedByTheLocalMinuteAndRecordsIt) {
  set_meta("backup_probe", "bir");
  auto info = create_backup(store_.shared());
  ASSERT_TRUE(info.has_value()) << info.error().chain();

  // The name uses local time to the minute (14:05), while created_at below keeps the UTC time with
  // its seconds (11:05:30).
  fs::path expected = backups() / "pos-2025-03-07-1405.db";
  EXPECT_EQ(info->path, expected.string());
  EXPECT_EQ(info->size_bytes, fs::file_size(expected));
  EXPECT_GT(info->size_bytes, 0u);
  EXPECT_EQ(info->sha256, sha256_file_hex(expected).value());
  EXPECT_EQ(info->created_at, "2025-03-07T11:05:30+00:00");
  // No backup_extra_dir is set, so there is neither a copy nor an error, and last_backup_extra_ok
  // stays absent instead of becoming "0".
  EXPECT_FALSE(info->copied_to.has_value());
  EXPECT_FALSE(info->extra_error.has_value());
  EXPECT_EQ(meta("last_backup_at"), info->created_at);
  EXPECT_FALSE(meta("last_backup_extra_ok").has_value());
  // Reads the marker from the copy and not from the live store, which shows that a row written
  // just before the backup is in it.
  EXPECT_EQ(meta_in_file(expected, "backup_probe"), "bir");
  EXPECT_TRUE(verify_backup_file(expected, info->sha256).value().integrity_ok);
  // Private to the user whatever the process umask, with nothing left beside it but its digest, kept for
  // the restore to check the file against.
  EXPECT_EQ(testing::permission_bits(expected), 0600);
  EXPECT_EQ(testing::permission_bits(backups()), 0700);
  fs::path sum = expected;
  sum += ".sha256";
  std::vector<fs::path> entries(fs::directory_iterator(backups()), fs::directory_iterator{});
  // Directory iteration has no fixed order. After sorting, the backup comes before its digest
  // because its path is a prefix of the other.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<fs::path>{expected, sum}));
  EXPECT_EQ(testing::read_text(sum), info->sha256.value());
  EXPECT_EQ(kept_backup_sha256(expected), info->sha256);
}

// A backup's name is the machine's wall clock; read back, it is the instant it names, which the page shows on
// the tenant's clock. A name of another form, or a minute the clock never showed, names no instant.
TEST_F(CreateBackup, ABackupsNameReadsBackAsTheInstantItWasTaken) {
  // Each row gives a zone, a file name and the UTC instant it must read back as, or nullopt for a
  // name to be refused. In UTC+3, "2026-12-15-0014" is 21:14 on the 14th in UTC, so the date can
  // change too. The first row goes through backup_file_name and loses its 30 seconds.
  struct Case {
    const char* zone;
    std::string name;
    std::optional<std::string> instant;
  } cases[] = {
      {"<+03>-3", backup_file_name(at("2025-03-07T11:05:30Z")), "2025-03-07T11:05:00+00:00"},
      {"UTC0", "pos-2026-12-14-2114.db", "2026-12-14T21:14:00+00:00"},
      {"<+03>-3", "pos-2026-12-15-0014.db", "2026-12-14T21:14:00+00:00"},
      {"<+03>-3", "pos-elden.db", std::nullopt},
      {"<+03>-3", "pos-2025-02-30-1000.db", std::nullopt},
      {"<+03>-3", "pos-2025-03-07-2514.db", std::nullopt},
      {"<+03>-3", "pos-2025-3-07-1405.db", std::nullopt},
      {"<+03>-3", "pos-2025-03-07-1405.db.partial", std::nullopt},
      {"<+03>-3", "pre-restore-2025-03-07-140500.db", std::nullopt},
      // Berlin's clock skips 02:00 to 03:00 on 2025-03-30: no backup is named 02:30 that day.
      {"CET-1CEST,M3.5.0,M10.5.0/3", "pos-2025-03-30-0230.db", std::nullopt},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "pos-2025-03-30-0330.db", "2025-03-30T01:30:00+00:00"},
  };
  for (const auto& c : cases) {
    // Overrides the fixture's zone for one row only; the guard goes out of scope at the end of
    // each pass.
    ScopedTz zone(c.zone);
    EXPECT_EQ(backup_name_time(c.name), c.instant) << c.zone << " " << c.name;
  }
}

TEST_F(CreateBackup, ListsOnlyNonEmptyRegularFilesThatAreNotLinks) {
  auto info = create_backup(store_.shared());
  ASSERT_TRUE(info.has_value()) << info.error().chain();
  TempDir outside;
  testing::write_text(outside / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
  // Neither link may be listed: not this one to a foreign file, nor the next one, although it
  // leads to a sound backup and has a well-formed name.
  fs::create_symlink(outside / "passwd", backups() / "pos-x.db");
  fs::create_symlink(info->path, backups() / "pos-2025-01-01-0000.db");
  testing::write_text(backups() / "pos-2025-01-02-0000.db", "");
  testing::write_text(backups() / "pos-2025-01-03-0000.db.partial", "yarim");
  EXPECT_EQ(backup_files(backups()), std::vector<fs::path>{info->path});
}

TEST_F(CreateBackup, LeftoversOfInterruptedBackupsAreRemovedAndNothingElse) {
  // SQLite keeps a rollback journal beside the file it is writing, so a killed backup can leave
  // the "-journal" file as well as the partial one; both count towards the result of 2.
  const std::vector<std::string> leftovers = {"pos-2025-03-07-1405.db.partial",
                                              "pos-2025-03-07-1405.db.partial-journal"};
  // Three near misses: a finished backup, a partial file without the "pos-" prefix, and a partial
  // file of the pre-restore kind.
  const std::vector<std::string> kept = {"pos-2025-03-07-1404.db", "notlar.partial", "pre-restore-1.db.partial"};
  for (const auto& name : leftovers) testing::write_text(backups() / name, "yarim");
  for (const auto& name : kept) testing::write_text(backups() / name, "x");
  EXPECT_EQ(remove_stale_backup_temps(backups()), 2u);
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(backups() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(backups() / name)) << name;
  // A directory that does not exist counts as nothing to remove and is no error.
  EXPECT_EQ(remove_stale_backup_temps(backups() / "yok"), 0u);
}

// A backup never replaces another: the first of a minute keeps the minute's name, the later ones take "-2",
// "-3", … each with its own digest, and each reads back as the minute it was taken in.
TEST_F(CreateBackup, BackupsInTheSameSecondEachKeepTheirOwnFile) {
  const std::vector<std::string> probes = {"bir", "iki", "üç"};
  std::vector<std::string> paths;
  // The clock is never advanced, so all three backups compete for the 14:05 name. The marker
  // changes each time, so a file overwritten by a later backup would show the wrong probe below.
  for (const auto& probe : probes) {
    set_meta("backup_probe", probe);
    auto info = create_backup(store_.shared());
    ASSERT_TRUE(info.has_value()) << info.error().chain();
    paths.push_back(info->path);
    EXPECT_EQ(kept_backup_sha256(info->path), sha256_file_hex(info->path).value());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{(backups() / "pos-2025-03-07-1405.db").string(),
                                             (backups() / "pos-2025-03-07-1405-2.db").string(),
                                             (backups() / "pos-2025-03-07-1405-3.db").string()}));
  for (std::size_t i = 0; i < probes.size(); ++i) {
    EXPECT_EQ(meta_in_file(paths[i], "backup_probe"), probes[i]) << paths[i];
    // The "-2" and "-3" suffixes do not affect the instant: all three names give 11:05:00 UTC.
    EXPECT_EQ(backup_name_time(fs::path(paths[i]).filename().string()), "2025-03-07T11:05:00+00:00");
  }
  EXPECT_EQ(backup_files(backups()).size(), 3u);
}

TEST_F(CreateBackup, APathWithAQuoteIsTakenLiterally) {
  // An apostrophe would end an SQL string literal early if the path were pasted into a statement
  // unescaped.
  fs::path odd_home = home_.home() / "o'brien";
  fs::create_directories(odd_home);
  // HOME changes after the store was built, so only the place where the backup goes moves.
  home_.env().set("HOME", odd_home.string());

  auto info = create_backup(store_.shared());
  ASSERT_TRUE(info.has_value()) << info.error().chain();
  fs::path expected = odd_home / ".config" / "morvika" / "backups" / "pos-2025-03-07-1405.db";
  EXPECT_EQ(info->path, expected.string());
  EXPECT_TRUE(fs::is_regular_file(expected));
}

TEST_F(CreateBackup, CopiesIntoTheSecondDirectoryAndThinsItOut) {
  TempDir extra_root;
  fs::path extra = extra_root / "usb" / "yedekler";
  // The blanks and the tab around the path must be trimmed, and neither "usb" nor "yedekler"
  // exists yet, so the backup has to create both levels.
  set_meta("backup_extra_dir", "  " + extra.string() + "\t");

  auto first = create_backup(store_.shared());
  ASSERT_TRUE(first.has_value()) << first.error().chain();
  fs::path copy = extra / "pos-2025-03-07-1405.db";
  EXPECT_EQ(first->copied_to, copy.string());
  EXPECT_FALSE(first->extra_error.has_value());
  EXPECT_EQ(sha256_file_hex(copy).value(), first->sha256);
  EXPECT_EQ(meta("last_backup_extra_ok"), "1");
  EXPECT_EQ(testing::permission_bits(copy), 0600);
  EXPECT_FALSE(fs::exists(extra / "pos-2025-03-07-1405.db.partial"));

  // Adds eight older files, 10:00 to 10:07, beside the 14:05 copy. With the 14:06 backup that
  // makes ten, of which 14:06, 14:05 and 10:07 down to 10:03 stay, and 10:02 is the newest to go.
  for (int minute = 0; minute < 8; ++minute)
    testing::write_text(extra / fmt::format("pos-2025-03-07-10{:02}.db", minute), "eski");
  // Moves to the next minute so that the second backup is named "1406" and not "1405-2".
  clock_->advance(std::chrono::minutes(1));
  auto second = create_backup(store_.shared());
  ASSERT_TRUE(second.has_value()) << second.error().chain();
  // Ten on one date: the seven newest stay.
  EXPECT_EQ(backup_files(extra).size(), 7u);
  EXPECT_TRUE(fs::exists(extra / "pos-2025-03-07-1406.db"));
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(extra / "pos-2025-03-07-1003.db"));
  EXPECT_FALSE(fs::exists(extra / "pos-2025-03-07-1002.db"));
}

// The second directory may be shared (a USB stick, a network folder): links planted at the copy's temporary
// name, or at its final name, are replaced and never written through.
TEST_F(CreateBackup, LinksPlantedInTheSecondDirectoryAreNeverWrittenThrough) {
  TempDir extra;
  TempDir outside;
  set_meta("backup_extra_dir", extra.path().string());
  // Each backup of the minute takes the next name ("-2", "-3"): the link waits at that one.
  struct Case {
    // Here name is where the link is planted, dangling says whether its target is missing, and
    // copy is the final name the backup must end up with.
    std::string name;
    bool dangling;
    std::string copy;
  } cases[] = {
      {"pos-2025-03-07-1405.db.partial", false, "pos-2025-03-07-1405.db"},
      {"pos-2025-03-07-1405-2.db.partial", true, "pos-2025-03-07-1405-2.db"},
      {"pos-2025-03-07-1405-3.db", false, "pos-2025-03-07-1405-3.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path target = outside / "kurban.txt";
    // The two kinds of link catch different damage: writing through a link to an existing file
    // would change its text, while writing through a dangling one would create the target.
    if (c.dangling) {
      fs::remove(target);
    } else {
      testing::write_text(target, "dokunulmaz");
    }
    // Clears whatever stands at the name so that the link can be created; removing a path that
    // does not exist is not an error.
    fs::remove(extra / c.name);
    fs::create_symlink(target, extra / c.name);

    auto info = create_backup(store_.shared());
    ASSERT_TRUE(info.has_value()) << info.error().chain();
    fs::path copy = extra / c.copy;
    EXPECT_EQ(info->copied_to, copy.string());
    EXPECT_FALSE(info->extra_error.has_value()) << *info->extra_error;
    EXPECT_FALSE(fs::is_symlink(copy));
    EXPECT_EQ(sha256_file_hex(copy).value(), info->sha256);
    // symlink_status examines the link itself. A plain exists() follows links and would report a
    // leftover dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(extra / (c.copy + ".partial"))));
    if (c.dangling) {
      EXPECT_FALSE(fs::exists(target));
    } else {
      EXPECT_EQ(testing::read_text(target), "dokunulmaz");
    }
  }
}

TEST_F(CreateBackup, ASecondDirectoryThatCannotBeMadeLeavesTheBackupTaken) {
  TempDir extra_root;
  testing::write_text(extra_root / "dosya", "bir dosya, dizin degil");
  // The parent "dosya" is a regular file, so creating a directory below it fails with ENOTDIR,
  // which is code 20 on Linux.
  fs::path extra = extra_root / "dosya" / "yedek";
  set_meta("backup_extra_dir", extra.string());
  ScopedLogCapture logs;

  auto info = create_backup(store_.shared());
  ASSERT_TRUE(info.has_value()) << info.error().chain();
  // The same reason must appear in extra_error and, wrapped in a second message, in the one
  // warning logged.
  std::string why =
      fmt::format("ikinci yedek dizini olusturulamadi: {}: bir dizin değil (sistem hata kodu 20)", extra.string());
  EXPECT_EQ(info->extra_error, why);
  EXPECT_FALSE(info->copied_to.has_value());
  EXPECT_TRUE(fs::is_regular_file(info->path));
  EXPECT_EQ(meta("last_backup_extra_ok"), "0");
  EXPECT_EQ(meta("last_backup_at"), info->created_at);
  EXPECT_EQ(logs.messages(log::Level::warn),
            std::vector<std::string>{fmt::format("yedek ikinci dizine kopyalanamadi ({}): {}", extra.string(), why)});
}

TEST_F(CreateBackup, FailsWhenTheBackupDirectoryCannotBeMade) {
  // A regular file occupies the place of the backups directory. Unlike a failing second directory,
  // this fails the whole call, and last_backup_at must stay unset.
  testing::write_text(backups(), "dizin degil");
  auto info = create_backup(store_.shared());
  ASSERT_FALSE(info.has_value());
  EXPECT_TRUE(info.error().chain().starts_with(fmt::format("yedek dizini olusturulamadi: {}: ", backups().string())))
      << info.error().chain();
  EXPECT_FALSE(meta("last_backup_at").has_value());
}

TEST_F(CreateBackup, TheCheckpointTruncatesTheLogEvenBesideAReader) {
  set_meta("backup_probe", "wal");
  fs::path wal = store_.path();
  wal += "-wal";
  // The log must hold something first, or the size of zero at the end would prove nothing.
  ASSERT_GT(fs::file_size(wal), 0u);

  auto reader = db::Db::open(store_.path(), db::OpenMode::read_only);
  ASSERT_TRUE(reader.has_value());
  // BEGIN alone takes no snapshot in SQLite; the SELECT is what starts the read that holds the
  // checkpoint back.
  ASSERT_TRUE(reader->exec("BEGIN; SELECT COUNT(*) FROM meta;").has_value());
  // A reader holds a snapshot: the checkpoint is blocked, which is not a failure. (No busy wait: the
  // checkpoint would otherwise wait out the store's busy timeout for the reader first.)
  ASSERT_TRUE(store_.lock()->exec("PRAGMA busy_timeout = 0").has_value());
  EXPECT_TRUE(wal_checkpoint(store_.shared()).has_value());
  ASSERT_TRUE(reader->exec("COMMIT").has_value());

  // With the reader finished, the same call can now reset the log and cut its file to zero bytes.
  ASSERT_TRUE(wal_checkpoint(store_.shared()).has_value());
  EXPECT_EQ(fs::file_size(wal), 0u);
}

// ---- retention ----

struct PruneCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  int days;
  int per_day;
  // Says which files must stay; days count from 1 and minutes from 0, as in the loops that create
  // them.
  std::function<bool(int day, int minute)> survives;
  // States the total separately, so that a mistake in the predicate shows up as a wrong count.
  size_t survivors;
};

class PruneBackups : public ::testing::TestWithParam<PruneCase> {};

// Day 4, minute 7 gives "pos-2025-01-04-1007.db". Both numbers are padded to two digits, so names
// sort in time order; keep days within 31 and minutes below 60.
std::string backup_name(int day, int minute) {
  return fmt::format("pos-2025-01-{:02}-10{:02}.db", day, minute);
}

TEST_P(PruneBackups, KeepsTheNewestAndTheNewestOfEachRecentDate) {
  const PruneCase& c = GetParam();
  TempDir dir;
  for (int day = 1; day <= c.days; ++day)
    for (int minute = 0; minute < c.per_day; ++minute) testing::write_text(dir / backup_name(day, minute), "x");
  // Not backups by their names or kind: never touched, never counted.
  const std::vector<std::string> others = {"notes.txt", "pos-2024-01-01-0000.db.bak", "pos-2024-01-01-0000.txt",
                                           "pre-restore-2024-01-01-000000.db", "POS-2024-01-01-0000.db"};
  for (const auto& name : others) testing::write_text(dir / name, "x");
  fs::create_directories(dir / "pos-2024-01-01-0001.db");

  ASSERT_TRUE(prune_backups(dir.path()).has_value());

  size_t survivors = 0;
  for (int day = 1; day <= c.days; ++day) {
    for (int minute = 0; minute < c.per_day; ++minute) {
      bool kept = fs::exists(dir / backup_name(day, minute));
      EXPECT_EQ(kept, c.survives(day, minute)) << backup_name(day, minute);
      survivors += kept ? 1 : 0;
    }
  }
  EXPECT_EQ(survivors, c.survivors);
  for (const auto& name : others) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir / "pos-2024-01-01-0001.db"));
}

// Kept are the seven newest files plus the newest file of each of the seven latest dates, judged
// by the names and not by today's date. For eight a day over ten days, the seven newest are
// minutes 1 to 7 of day 10, and days 4 to 9 add one each: 7 + 6 = 13. For three a day over a week,
// days 7 and 6 and the last of day 5 make seven, and days 1 to 4 add four: 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, PruneBackups,
    ::testing::Values(
        PruneCase{"SevenAreAllKept", 1, 7, [](int, int) { return true; }, 7},
        PruneCase{"TenOnOneDayKeepTheNewestSeven", 1, 10, [](int, int m) { return m >= 3; }, 7},
        PruneCase{"OneADayForTwentyDaysKeepsTheLastSevenDays", 20, 1, [](int d, int) { return d >= 14; }, 7},
        // The 7 newest cover the last two days and the newest of the fifth; each earlier day keeps its newest.
        PruneCase{"ThreeADayForAWeek", 7, 3, [](int d, int m) { return d >= 6 || m == 2; }, 11},
        PruneCase{"EightADayForTenDays", 10, 8, [](int d, int m) { return (d == 10 && m >= 1) || (d >= 4 && m == 7); },
                  13}),
    [](const ::testing::TestParamInfo<PruneCase>& info) { return std::string(info.param.name); });

// The later backups of one minute come after its first and after one another as numbers, not as text
// ("-10" after "-9"): ten in one minute keep the seven taken last.
TEST(PruneBackupsOfOneMinute, KeepTheSevenTakenLast) {
  TempDir dir;
  auto name = [](int n) { return n == 1 ? std::string("pos-2025-01-01-1000.db") : fmt::format("pos-2025-01-01-1000-{}.db", n); };
  for (int n = 1; n <= 10; ++n) testing::write_text(dir / name(n), "x");
  testing::write_text(dir / "pos-2024-12-31-2359.db", "x");
  ASSERT_TRUE(prune_backups(dir.path()).has_value());
  // Numbers 4 to 10 are the seven that stay. Compared as text, "-10" would sort before "-2" and
  // the newest file would be deleted.
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(fs::exists(dir / name(n)), n >= 4) << name(n);
  // The newest of the day before stays by its date.
  EXPECT_TRUE(fs::exists(dir / "pos-2024-12-31-2359.db"));
}

TEST(PruneBackupsErrors, ADirectoryThatCannotBeListedIsTheError) {
  TempDir dir;
  // A missing directory is an error here, while remove_stale_backup_temps answers 0 for one.
  auto pruned = prune_backups(dir / "yok");
  ASSERT_FALSE(pruned.has_value());
  EXPECT_EQ(pruned.error().chain(), "böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
}

}  // namespace
}  // namespace morvika::pos
