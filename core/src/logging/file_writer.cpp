/*
 * Moves log lines from the threads that produce them to a file per day. try_push() queues a line
 * under the mutex, one worker thread takes the whole queue as a batch and writes it to the sink
 * outside the lock, and counters of accepted and written lines let flush() wait for progress.
 * Shutdown refuses new lines, then lets the worker drain what was accepted.
 */
#include "logging/file_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/file.hpp"

namespace morvika::log {

DailyFileSink::DailyFileSink(std::filesystem::path dir, std::string prefix)
    : dir_(std::move(dir)), prefix_(std::move(prefix)) {}

DailyFileSink::~DailyFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

// The day is the UTC day: 23:30 UTC on 5 March 2024 with prefix "app" gives "app.2024-03-05".
std::string DailyFileSink::file_name(std::string_view prefix, SysTime when) {
  std::chrono::year_month_day ymd(std::chrono::floor<std::chrono::days>(when));
  return fmt::format("{}.{:04}-{:02}-{:02}", prefix, static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

void DailyFileSink::write(std::string_view line, SysTime when) {
  std::string name = file_name(prefix_, when);
  if (name != open_name_) {
    if (fd_ >= 0) ::close(fd_);
    // Stored even if the open fails, so the next attempt comes only when the name changes.
    open_name_ = name;
    fd_ = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kPrivateFileMode);
    // Without its file the log still reaches the console and the ring; say so once per day's file.
    if (fd_ < 0) std::fprintf(stderr, "log dosyasi acilamadi: %s: %s\n", (dir_ / name).c_str(), std::strerror(errno));
  }
  if (fd_ < 0) return;
  size_t done = 0;
  // write() may take only part of the line, so the loop goes on from the first unwritten byte.
  while (done < line.size()) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the line is lost for the file only
    done += static_cast<size_t>(n);
  }
}

AsyncLineWriter::AsyncLineWriter(std::unique_ptr<LineSink> sink, size_t capacity)
    : sink_(std::move(sink)), capacity_(capacity), thread_([this] { run(); }) {}

AsyncLineWriter::~AsyncLineWriter() {
  shutdown();
}

bool AsyncLineWriter::try_push(std::string line, SysTime when) {
  {
    std::lock_guard lock(mutex_);
    // A full queue drops the line instead of making the caller wait for the disk.
    if (stopping_ || queue_.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    queue_.push_back({std::move(line), when});
    ++accepted_;
  }
  wake_.notify_one();
  return true;
}

void AsyncLineWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Fixed at entry, so lines pushed later do not prolong the wait: with 10 accepted and 7 written,
  // it ends at 10 or at the limit.
  std::uint64_t target = accepted_;
  written_cv_.wait_for(lock, limit, [&] { return written_ >= target || finished_; });
}

void AsyncLineWriter::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::uint64_t AsyncLineWriter::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void AsyncLineWriter::run() {
  std::deque<Item> batch;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Checked before stopping_ matters, so a stop request with lines still queued gets one more
      // batch.
      if (queue_.empty()) {  // stopping, and everything accepted is written
        finished_ = true;
        written_cv_.notify_all();
        return;
      }
      // Leaves the queue empty, so up to capacity_ new lines can wait while this batch is written.
      batch.swap(queue_);
    }
    for (const auto& item : batch) sink_->write(item.line, item.when);
    sink_->flush();
    {
      std::lock_guard lock(mutex_);
      // Counted after the sink's flush, and under the mutex because flush() reads it there.
      written_ += batch.size();
    }
    written_cv_.notify_all();
    batch.clear();
  }
}

}  // namespace morvika::log
