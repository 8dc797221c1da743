// A child process for the interrupted-backup test. It opens the store of the home it is given (HOME and
// the XDG variables) and takes backups one after another, writing one '.' to standard output once the store
// is open and one after each backup, until it dies:
//
//   morvika-backup-crash-child count   takes one backup and prints how many progress calls it took
//   morvika-backup-crash-child N       N > 0: kills itself with SIGKILL at progress call N, from inside
//                                      SQLite, so that the kill lands in the middle of a copy;
//                                      0: runs until it is killed from outside
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "config/paths.hpp"
#include "pos/backup/backup.hpp"
#include "pos/store/store.hpp"

namespace {

// SQLite calls the handler every this many virtual-machine steps.
constexpr int kProgressStep = 50;

long g_calls = 0;
long g_kill_at = 0;

int on_progress(void*) {
  if (++g_calls == g_kill_at) ::raise(SIGKILL);
  return 0;
}

void tick() {
  (void)!::write(STDOUT_FILENO, ".", 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvika;
  if (argc != 2) return 2;
  std::string_view mode = argv[1];
  bool counting = mode == "count";
  if (!counting) g_kill_at = std::stol(std::string(mode));

  auto opened = pos::store_open(config::db_path());
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().chain().c_str());
    return 1;
  }
  db::SharedDb shared(std::move(*opened));
  {
    auto db = shared.lock();
    ::sqlite3_progress_handler(db->raw(), kProgressStep, on_progress, nullptr);
  }
  if (counting) {
    auto info = pos::create_backup(shared);
    std::printf("%ld\n", g_calls);
    return info ? 0 : 1;
  }
  tick();
  while (true) {
    if (auto info = pos::create_backup(shared); !info) {
      std::fprintf(stderr, "%s\n", info.error().chain().c_str());
      return 1;
    }
    tick();
  }
}
