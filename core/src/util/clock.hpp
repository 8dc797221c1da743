// Time comes from one process-wide clock so that tests can set it. Timestamps the system writes have one
// text form per use (see timestamp.hpp), because many rules compare stored timestamps as text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace morvika {

using SysTime = std::chrono::system_clock::time_point;  // nanosecond resolution on Linux

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SysTime now() const = 0;
};

// The clock every component reads.
SysTime now();

// Replaces the process clock (nullptr restores the system clock). For tests.
void set_clock(std::shared_ptr<Clock> clock);

// A clock that stands still until told otherwise.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(SysTime t) : ns_(t.time_since_epoch().count()) {}
  SysTime now() const override { return SysTime(SysTime::duration(ns_.load())); }
  void set(SysTime t) { ns_.store(t.time_since_epoch().count()); }
  void advance(std::chrono::nanoseconds d) { ns_.fetch_add(std::chrono::duration_cast<SysTime::duration>(d).count()); }

 private:
  std::atomic<SysTime::rep> ns_;
};

// The system clock moved by a fixed amount: it stands at `start` when made and runs on from there.
class OffsetClock final : public Clock {
 public:
  explicit OffsetClock(SysTime start) : offset_(start - std::chrono::system_clock::now()) {}
  SysTime now() const override { return std::chrono::system_clock::now() + offset_; }

 private:
  SysTime::duration offset_;
};

}  // namespace morvika
