// The logging pipeline installed at start-up: one filter, then a daily file (through the bounded queue and
// its writer thread), the console (standard output, coloured) and the in-memory ring, in that order.
//
//   int main() {
//     auto guard = morvika::log::init_logging();  // first thing; keep the guard until the process ends
//     ...
//   }
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/file_writer.hpp"
#include "logging/filter.hpp"
#include "logging/log.hpp"
#include "logging/ring.hpp"

namespace morvika::log {

inline constexpr std::string_view kLogFilePrefix = "agent.log";
inline constexpr std::chrono::seconds kLogMaxAge{14 * 24 * 3600};

struct LoggingOptions {
  std::optional<std::filesystem::path> logs_dir;  // none: config::logs_dir()
  size_t queue_capacity = kLogQueueCapacity;
  std::FILE* console = stdout;          // nullptr: no console output
  std::unique_ptr<LineSink> file_sink;  // none: the daily files in the log directory
};

class LogPipeline final : public Backend {
 public:
  // Creates the ring (published for the process unless one already is), the log directory, prunes files
  // older than 14 days, starts the file writer and reads the filter from SPDLOG_LEVEL or the default.
  static std::shared_ptr<LogPipeline> create(LoggingOptions options = {});

  bool enabled(Level level, std::string_view target) const override;
  void write(Level level, std::string_view target, std::string message, std::vector<Field> fields) override;
  // Waits briefly for the queued file lines; used before the process ends on a fault.
  void flush() override;

  const std::shared_ptr<LogRing>& ring() const { return ring_; }
  AsyncLineWriter& file_writer() { return *writer_; }

 private:
  LogPipeline(Filter filter, std::shared_ptr<LogRing> ring, std::unique_ptr<AsyncLineWriter> writer,
              std::FILE* console);

  Filter filter_;
  std::shared_ptr<LogRing> ring_;
  std::unique_ptr<AsyncLineWriter> writer_;
  std::FILE* console_;
  std::mutex console_mutex_;
};

// Keeps the file writer alive; dropping it writes the lines still queued and ends the writer thread.
class LogGuard {
 public:
  LogGuard() = default;
  explicit LogGuard(std::shared_ptr<LogPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
  LogGuard(LogGuard&&) = default;
  LogGuard& operator=(LogGuard&& other);
  LogGuard(const LogGuard&) = delete;
  LogGuard& operator=(const LogGuard&) = delete;
  ~LogGuard();

 private:
  std::shared_ptr<LogPipeline> pipeline_;
};

// Builds the pipeline and installs it as the process's logging backend, with spdlog's default logger (the
// plain logging facility of libraries) forwarded into it. When another backend than the standard-error
// fallback is already installed, the new pipeline is discarded without error.
[[nodiscard]] LogGuard init_logging(LoggingOptions options = {});

// Deletes every regular file (links followed) in `dir` last modified before `now - max_age`; errors ignored.
void prune_old_logs(const std::filesystem::path& dir, SysTime now, std::chrono::seconds max_age = kLogMaxAge);

// "2025-01-31T10:00:00.250000Z  INFO durnavi_agent_core::config: message key=value"
std::string format_file_line(SysTime when, Level level, std::string_view target, std::string_view message,
                             const std::vector<Field>& fields);
// The file line without the target, with ANSI colours.
std::string format_console_line(SysTime when, Level level, std::string_view message, const std::vector<Field>& fields);

}  // namespace morvika::log
