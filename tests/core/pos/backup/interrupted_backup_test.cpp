// Backups cut short the way a power cut or `kill -9` cuts them: a child process taking backups is killed
// with SIGKILL at changing points, again and again, and whatever it leaves must never list or verify as a
// backup.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "config/paths.hpp"
#include "pos/backup/backup.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/store.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace morvika::pos {
namespace {

using testing::TempDir;
using testing::TempHome;

class Child {
 public:
  explicit Child(const std::string& arg) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {MORVIKA_BACKUP_CRASH_CHILD, arg.c_str(), nullptr};
    if (posix_spawn(&pid_, MORVIKA_BACKUP_CRASH_CHILD, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(out_);
  }

  // Reads standard output until `n` bytes came or the child's end closed it; the bytes read.
  std::string read(std::size_t n) {
    std::string text;
    char c;
    while (text.size() < n && ::read(out_, &c, 1) == 1) text.push_back(c);
    return text;
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  void kill() { ::kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class InterruptedBackup : public ::testing::Test {
 protected:
  InterruptedBackup() {
    // A store with enough in it that a copy takes a while, and a second backup directory.
    auto opened = store_open(config::db_path());
    if (!opened) throw std::runtime_error(opened.error().chain());
    auto db = opened->lock();
    EXPECT_TRUE(db->exec("CREATE TABLE IF NOT EXISTS dolgu(b BLOB)").has_value());
    for (int i = 0; i < 400; ++i) EXPECT_TRUE(db->run("INSERT INTO dolgu VALUES (randomblob(2048))").has_value());
    EXPECT_TRUE(meta_set(*db, "backup_extra_dir", extra_.path().string()).has_value());
  }

  // Every file either directory lists as a backup, each of which must verify as a sound backup of ours.
  std::vector<fs::path> listed() {
    std::vector<fs::path> out;
    for (const fs::path& dir : {config::backups_dir(), extra_.path()}) {
      auto files = list_backup_files(dir);
      if (files) out.insert(out.end(), files->begin(), files->end());
    }
    return out;
  }
  std::size_t partial_files() {
    std::size_t n = 0;
    for (const fs::path& dir : {config::backups_dir(), extra_.path()}) {
      std::error_code ec;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(".db.partial") != std::string::npos) ++n;
    }
    return n;
  }

  TempHome home_;
  TempDir extra_;
};

TEST_F(InterruptedBackup, NeverLeavesAFileThatListsOrVerifiesAsABackup) {
  long per_backup = 0;
  {
    Child counter("count");
    per_backup = std::stol(counter.read(32));
    ASSERT_TRUE(WIFEXITED(counter.wait()));
  }
  ASSERT_GT(per_backup, 20);

  std::mt19937 rng(20250307);  // fixed: the same kill points on every run
  std::size_t partials_seen = 0;
  for (int round = 0; round < 12; ++round) {
    if (round % 2 == 0) {
      // Killed from inside SQLite, somewhere in the first two copies.
      long at = 1 + static_cast<long>(rng() % static_cast<unsigned long>(2 * per_backup));
      Child child(std::to_string(at));
      int status = child.wait();
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round << " at " << at;
    } else {
      // Killed from outside, after 0 to 2 complete backups: in the copy, the flush, the rename, the second
      // directory's copy or the retention, wherever the child is.
      Child child("0");
      std::size_t dots = 1 + rng() % 3;
      ASSERT_EQ(child.read(dots).size(), dots) << "round " << round;
      child.kill();
      child.wait();
    }
    partials_seen += partial_files();
    for (const fs::path& file : listed()) {
      auto check = verify_backup_file(file, std::nullopt);
      ASSERT_TRUE(check.has_value()) << file << ": " << check.error().chain();
      EXPECT_TRUE(check->integrity_ok) << "round " << round << ": " << file << " " << check->not_ours.value_or("");
    }
  }
  // Kills did land in the middle of copies; the next start clears what they left.
  EXPECT_GT(partials_seen, 0u);
  remove_stale_backup_temps(config::backups_dir());
  remove_stale_backup_temps(extra_.path());
  EXPECT_EQ(partial_files(), 0u);
  EXPECT_FALSE(listed().empty());
}

}  // namespace
}  // namespace morvika::pos
