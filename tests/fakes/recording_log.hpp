// Captures every log line for the life of the object, so a test can check what was logged.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/log.hpp"

namespace morvika::testing {

struct LoggedLine {
  log::Level level;
  std::string target;
  std::string message;
};

class RecordingLog {
 public:
  // Keep one of these at a time: the destructor passes nullptr, not the backend that was set
  // before.
  RecordingLog() : backend_(std::make_shared<Backend>()) { log::set_backend(backend_); }
  ~RecordingLog() { log::set_backend(nullptr); }
  RecordingLog(const RecordingLog&) = delete;
  RecordingLog& operator=(const RecordingLog&) = delete;

  std::vector<LoggedLine> lines() const {
    std::lock_guard lock(backend_->mutex);
    return backend_->lines;
  }

 private:
  struct Backend final : log::Backend {
    // Accepts every level, so lines a normal threshold would drop are captured as well.
    bool enabled(log::Level, std::string_view) const override { return true; }
    // The fields are dropped. The lock lets lines() copy the list while another thread logs;
    // target is copied because a string_view does not own its text.
    void write(log::Level level, std::string_view target, std::string message, std::vector<log::Field>) override {
      std::lock_guard lock(mutex);
      lines.push_back({level, std::string(target), std::move(message)});
    }
    void flush() override {}
    mutable std::mutex mutex;
    std::vector<LoggedLine> lines;
  };
  std::shared_ptr<Backend> backend_;
};

}  // namespace morvika::testing
