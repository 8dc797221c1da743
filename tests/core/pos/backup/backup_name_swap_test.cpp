// A backup is opened once and everything is done on what that one opening read. Whatever is put at its name
// meanwhile (a FIFO above all, which an open by name would wait on for ever) changes nothing for a call
// under way, and what stands at the name when it is opened is refused unless it is a regular file.
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "db/db.hpp"
#include "pos/backup/backup.hpp"
#include "pos/backup/restore.hpp"
#include "support/name_swapper.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"
#include "util/crypto.hpp"

namespace morvika::pos {
namespace {

using testing::NameSwapper;
using testing::read_text;
using testing::TempDir;
using testing::TestStore;
using testing::write_text;

std::string not_regular(const fs::path& p) {
  return fmt::format("yedek okunamadi: {}: normal bir dosya değil", p.string());
}

std::string marker_for(const fs::path& backup) {
  return to_text(write_record(PendingRestore{backup.string(), std::nullopt}));
}

// What a database holds apart from what a restore writes into it (its notice and its own records): its
// settings, in key order, and its schema version.
std::string held_by(const fs::path& db_file) {
  auto db = db::Db::open(db_file, db::OpenMode::read_only);
  if (!db) return "<acilamadi>";
  std::string out = fmt::format("v{}", db->query_value<std::int64_t>("PRAGMA user_version").value().value_or(0));
  auto st = db->query("SELECT key, value FROM meta WHERE key != 'restore_notice' ORDER BY key");
  if (!st) return "<okunamadi>";
  while (st->step().value_or(false)) out += fmt::format(";{}={}", st->get_text(0), st->get_text(1));
  return out;
}

// The digest kept beside a backup when it was made, for another name of the same file.
void keep_digest_of(const fs::path& backup, const fs::path& name) {
  fs::path sum = name;
  sum += ".sha256";
  write_text(sum, sha256_file_hex(backup).value());
}

class BackupNameSwap : public ::testing::Test {
 protected:
  BackupNameSwap() {
    auto info = create_backup(store_.shared(), dir_ / "backups");
    EXPECT_TRUE(info.has_value());
    good_ = info->path;
    good_bytes_ = read_text(good_);
    digest_ = sha256_hex(good_bytes_);
    fs::create_directories(live_.parent_path());
    write_text(live_, "canli");
  }

  TestStore store_;
  TempDir dir_;
  fs::path good_;
  std::string good_bytes_;
  std::string digest_;
  fs::path name_ = dir_ / "backups" / "pos-el-degistiren.db";
  fs::path live_ = dir_ / "canli" / "durnavi_pos.db";
};

TEST_F(BackupNameSwap, WhatIsNotARegularFileAtTheNameIsRefusedAtOnce) {
  fs::path fifo = dir_ / "backups" / "pos-fifo.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The path a caller hands over is canonical: a link found at it was put there since.
  fs::path link = dir_ / "backups" / "pos-baglanti.db";
  fs::create_symlink(good_, link);
  fs::path directory = dir_ / "backups" / "pos-dizin.db";
  fs::create_directories(directory);
  fs::path marker = dir_ / "pending_restore.json";

  for (const fs::path& p : {fifo, link, directory}) {
    auto check = verify_backup_file(p, digest_);
    ASSERT_FALSE(check.has_value()) << p;
    EXPECT_EQ(check.error().chain(), not_regular(p));

    auto requested = request_restore(marker, p, digest_);
    ASSERT_FALSE(requested.has_value()) << p;
    EXPECT_EQ(requested.error().chain(), not_regular(p));
    EXPECT_FALSE(fs::exists(marker)) << p;

    write_text(marker, marker_for(p));
    auto restored = apply_pending_restore(live_, marker);
    ASSERT_FALSE(restored.has_value()) << p;
    EXPECT_EQ(restored.error().chain(), not_regular(p));
    EXPECT_EQ(read_text(live_), "canli") << p;
  }
}

// A database file copied from a running till is in WAL mode. It is checked as it is and put in place
// byte for byte: the mode its header names is only set aside while SQLite looks at it.
TEST_F(BackupNameSwap, AFileInWalModeIsCheckedAndRestoredAsItIs) {
  ASSERT_TRUE(store_.lock()->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  fs::path copy = dir_ / "backups" / "pos-elden.db";
  fs::copy_file(store_.path(), copy);
  keep_digest_of(copy, copy);
  const std::string bytes = read_text(copy);
  ASSERT_EQ(bytes.substr(18, 2), std::string("\x02\x02", 2));

  auto check = verify_backup_file(copy, sha256_hex(bytes));
  ASSERT_TRUE(check.has_value()) << check.error().chain();
  EXPECT_TRUE(check->integrity_ok) << check->not_ours.value_or("");
  EXPECT_EQ(check->checksum_ok, true);
  EXPECT_EQ(check->size_bytes, bytes.size());

  fs::path marker = dir_ / "pending_restore.json";
  write_text(marker, marker_for(copy));
  auto restored = apply_pending_restore(live_, marker);
  ASSERT_TRUE(restored.has_value()) << restored.error().chain();
  // In place is what the file holds, with the restore's own notice beside it; the file is untouched.
  EXPECT_EQ(held_by(live_), held_by(copy));
  EXPECT_EQ(read_text(copy), bytes);
}

TEST_F(BackupNameSwap, EveryCallAnswersWhileTheNameIsSwappedForAFifo) {
  constexpr int kCalls = 30;
  ASSERT_EQ(::link(good_.c_str(), name_.c_str()), 0);
  keep_digest_of(good_, name_);
  const std::string good_holds = held_by(good_);

  // What each call answered that is neither about the good backup nor the refusal of a FIFO.
  std::mutex mutex;
  std::vector<std::string> unexpected;
  std::atomic<int> good_answers = 0;
  std::atomic<int> refusals = 0;
  auto record = [&](bool good, const std::string& what) {
    if (good) {
      ++good_answers;
    } else if (what == not_regular(name_)) {
      ++refusals;
    } else {
      std::lock_guard lock(mutex);
      unexpected.push_back(what);
    }
  };

  {
    NameSwapper swapper(good_, name_);
    swapper.wait_for_swaps(2);
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
      callers.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          auto check = verify_backup_file(name_, digest_);
          if (!check) {
            record(false, check.error().chain());
          } else {
            bool good = check->integrity_ok && check->checksum_ok == true && check->sha256 == digest_ &&
                        check->size_bytes == good_bytes_.size();
            record(good, fmt::format("dogrulama: {}", to_text(write_record(*check))));
          }
        }
      });
    }
    callers.emplace_back([&] {
      fs::path marker = dir_ / "istek" / "pending_restore.json";
      for (int i = 0; i < kCalls; ++i) {
        auto requested = request_restore(marker, name_, digest_);
        if (!requested) {
          record(false, requested.error().chain());
        } else {
          record(*requested == PendingRestore{name_.string(), digest_},
                 fmt::format("istek: {}", write_pending_restore(*requested)));
        }
      }
    });
    callers.emplace_back([&] {
      fs::path marker = dir_ / "acilis" / "pending_restore.json";
      fs::create_directories(marker.parent_path());
      for (int i = 0; i < kCalls; ++i) {
        write_text(marker, marker_for(name_));
        auto restored = apply_pending_restore(live_, marker);
        if (!restored) {
          record(false, restored.error().chain());
        } else {
          // Exactly the good backup is in place, never a part of it nor anything else.
          record(restored->has_value() && held_by(live_) == good_holds, "acilis: canli veritabani yedek degil");
        }
      }
    });
    for (auto& c : callers) c.join();
    EXPECT_EQ(swapper.failure(), "");
  }

  EXPECT_TRUE(unexpected.empty()) << fmt::format("{}", fmt::join(unexpected, "\n"));
  EXPECT_EQ(good_answers + refusals, 5 * kCalls);
  // The good backup itself was never touched through its other name.
  EXPECT_EQ(read_text(good_), good_bytes_);
}

}  // namespace
}  // namespace morvika::pos
