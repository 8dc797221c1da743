/*
 * Builds each FIFO or link under a side name on a worker thread, then renames it over the target.
 * The swap count and failure text share one mutex, and waiters are woken after each round; the
 * first failure ends the thread.
 */
#include "support/name_swapper.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvika::testing {

NameSwapper::NameSwapper(std::filesystem::path good, std::filesystem::path name)
    : good_(std::move(good)), name_(std::move(name)) {
  thread_ = std::thread([this] { run(); });
}

NameSwapper::~NameSwapper() {
  stop_ = true;
  thread_.join();
}

void NameSwapper::wait_for_swaps(int n) {
  std::unique_lock lock(mutex_);
  // Without the failure test, a waiter would hang once the thread has given up.
  swapped_.wait(lock, [&] { return swaps_ >= n || !failure_.empty(); });
}

std::string NameSwapper::failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

void NameSwapper::run() {
  // The side name sits in the same directory, so the rename stays on one file system. A file left
  // there makes mkfifo fail with EEXIST.
  std::filesystem::path next = name_;
  next += ".yeni";
  for (int i = 0; !stop_; ++i) {
    // A FIFO first: rename(2) of a link over another link of the same file does nothing at all.
    bool link = i % 2 == 1;
    std::string failed;
    if ((link ? ::link(good_.c_str(), next.c_str()) : ::mkfifo(next.c_str(), 0600)) != 0) {
      failed = fmt::format("{}: {}", link ? "link" : "mkfifo", std::strerror(errno));
    } else if (::rename(next.c_str(), name_.c_str()) != 0) {
      failed = fmt::format("rename: {}", std::strerror(errno));
    }
    {
      std::lock_guard lock(mutex_);
      ++swaps_;
      failure_ = failed;
    }
    swapped_.notify_all();
    if (!failed.empty()) return;
  }
}

}  // namespace morvika::testing
