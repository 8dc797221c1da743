// Log lines to disk without making the emitting thread wait: a bounded queue that drops new lines when full,
// served by one writer thread, in front of a file per UTC day.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "util/clock.hpp"

namespace morvika::log {

inline constexpr size_t kLogQueueCapacity = 128'000;

// Where the writer thread puts lines. Runs on that thread only.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // `line` ends with a newline; `when` is the moment of its event.
  virtual void write(std::string_view line, SysTime when) = 0;
  virtual void flush() {}
};

// "<prefix>.YYYY-MM-DD" in `dir`, one file per UTC day of the events, appended to, never deleted here.
class DailyFileSink final : public LineSink {
 public:
  DailyFileSink(std::filesystem::path dir, std::string prefix);
  ~DailyFileSink() override;
  void write(std::string_view line, SysTime when) override;

  static std::string file_name(std::string_view prefix, SysTime when);

 private:
  std::filesystem::path dir_;
  std::string prefix_;
  std::string open_name_;  // the file of fd_, or the one that failed to open
  int fd_ = -1;
};

class AsyncLineWriter {
 public:
  AsyncLineWriter(std::unique_ptr<LineSink> sink, size_t capacity);
  ~AsyncLineWriter();
  AsyncLineWriter(const AsyncLineWriter&) = delete;
  AsyncLineWriter& operator=(const AsyncLineWriter&) = delete;

  // Queues a line; false when it was dropped because the queue is full or the writer has stopped.
  bool try_push(std::string line, SysTime when);
  // Waits until the lines queued before the call are written, at most `limit`.
  void flush(std::chrono::milliseconds limit);
  // Writes what is queued, then ends the thread; later lines are dropped.
  void shutdown();
  std::uint64_t dropped() const;

 private:
  struct Item {
    std::string line;
    SysTime when;
  };
  void run();

  std::unique_ptr<LineSink> sink_;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_cv_;
  std::deque<Item> queue_;
  std::uint64_t accepted_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t dropped_ = 0;
  bool stopping_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace morvika::log
