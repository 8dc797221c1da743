/*
 * Builds the logging pipeline and carries each event through it. An event passes the filter, gets
 * one timestamp, and is then queued for the file, printed on the console and stored in the ring.
 * Messages from spdlog's default logger enter through a forwarding sink and take the same path
 * once the pipeline is installed. The guard returned by init_logging ends the writer thread, so it
 * has to outlive the logging whose lines should reach the file.
 */
#include "logging/logging.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <system_error>

#include "config/paths.hpp"
#include "util/file.hpp"
#include "util/timestamp.hpp"

namespace morvika::log {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::trace: return "\x1b[35m";
    case Level::debug: return "\x1b[34m";
    case Level::info: return "\x1b[32m";
    case Level::warn: return "\x1b[33m";
    case Level::error: return "\x1b[31m";
  }
  return "";
}

std::string lower_level_name(Level level) {
  std::string name(level_name(level));
  // Plain arithmetic is enough because level_name yields nothing but the letters A to Z; a digit
  // or a space would come out wrong.
  for (char& c : name) c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The ring keeps the message only; a field named "message" counts as part of it, every other field not.
std::string ring_message(std::string message, const std::vector<Field>& fields) {
  for (const auto& f : fields)
    if (f.key == "message") message += f.value;
  return message;
}

// Libraries that log through spdlog's default logger reach the same filter and outputs as our own code,
// under their logger's name as target.
class ForwardingSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    Level level;
    switch (msg.level) {
      case spdlog::level::trace: level = Level::trace; break;
      case spdlog::level::debug: level = Level::debug; break;
      case spdlog::level::info: level = Level::info; break;
      case spdlog::level::warn: level = Level::warn; break;
      case spdlog::level::err:
      case spdlog::level::critical: level = Level::error; break;
      // Values outside the cases above, such as spdlog's "off", have no counterpart here and are
      // dropped.
      default: return;
    }
    std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    std::string_view target = name.empty() ? std::string_view("spdlog") : name;
    // Tested here as well as in log::write, so that a refused message costs no copy of its
    // payload.
    if (!log::enabled(level, target)) return;
    log::write(level, target, std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}
};

void forward_library_logging() {
  auto logger = std::make_shared<spdlog::logger>("", std::make_shared<ForwardingSink>());
  // The logger itself lets everything through, which leaves the decision to the pipeline's filter;
  // with spdlog's own default of info, debug messages would be lost before reaching it.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::off);
  spdlog::set_default_logger(std::move(logger));
}

}  // namespace

std::string format_file_line(SysTime when, Level level, std::string_view target, std::string_view message,
                             const std::vector<Field>& fields) {
  // The level is right-aligned to five characters, so "INFO" gets one space in front and the
  // targets line up with those after "ERROR".
  std::string line = fmt::format("{} {:>5} {}:", format_micros_z(when), level_name(level), target);
  if (!message.empty()) fmt::format_to(std::back_inserter(line), " {}", message);
  for (const auto& f : fields) fmt::format_to(std::back_inserter(line), " {}={}", f.key, f.value);
  return line;
}

std::string format_console_line(SysTime when, Level level, std::string_view message, const std::vector<Field>& fields) {
  // The colour codes stand outside the padded field; inside it they would count towards the width
  // of five and spoil the alignment.
  std::string line = fmt::format("{}{}{} {}{:>5}{}", kDim, format_micros_z(when), kReset, level_colour(level),
                                 level_name(level), kReset);
  if (!message.empty()) fmt::format_to(std::back_inserter(line), " {}", message);
  for (const auto& f : fields)
    fmt::format_to(std::back_inserter(line), " {}{}{}{}={}{}", kItalic, f.key, kReset, kDim, kReset, f.value);
  return line;
}

void prune_old_logs(const std::filesystem::path& dir, SysTime now, std::chrono::seconds max_age) {
  namespace fs = std::filesystem;
  // A file modified exactly at the cutoff stays, since the test below is strictly "earlier than".
  SysTime cutoff = now - max_age;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    std::error_code entry_ec;
    // No file name is tested, so the directory should hold nothing but logs: an old regular file
    // of any name is removed.
    if (!fs::is_regular_file(path, entry_ec)) continue;
    auto modified = fs::last_write_time(path, entry_ec);
    // A file whose time can't be read, perhaps because it has just vanished, is skipped and the
    // scan goes on.
    if (entry_ec) continue;
    if (std::chrono::file_clock::to_sys(modified) < cutoff) fs::remove(path, entry_ec);
  }
}

std::shared_ptr<LogPipeline> LogPipeline::create(LoggingOptions options) {
  auto ring = std::make_shared<LogRing>();
  publish_recent_log_buffer(ring);

  std::filesystem::path dir = options.logs_dir.value_or(config::logs_dir());
  (void)create_private_dirs(dir);
  // Runs before the sink is made, so old files are gone before the writer starts. It also happens
  // when the options bring a sink of their own.
  prune_old_logs(dir, now());

  std::unique_ptr<LineSink> sink = std::move(options.file_sink);
  if (!sink) sink = std::make_unique<DailyFileSink>(dir, std::string(kLogFilePrefix));
  auto writer = std::make_unique<AsyncLineWriter>(std::move(sink), options.queue_capacity);
  return std::shared_ptr<LogPipeline>(
      new LogPipeline(Filter::from_environment(), std::move(ring), std::move(writer), options.console));
}

LogPipeline::LogPipeline(Filter filter, std::shared_ptr<LogRing> ring, std::unique_ptr<AsyncLineWriter> writer,
                         std::FILE* console)
    : filter_(std::move(filter)), ring_(std::move(ring)), writer_(std::move(writer)), console_(console) {}

bool LogPipeline::enabled(Level level, std::string_view target) const {
  return filter_.enabled(level, target);
}

void LogPipeline::write(Level level, std::string_view target, std::string message, std::vector<Field> fields) {
  if (!filter_.enabled(level, target)) return;
  // Read once, so that the file, the console and the ring show the same moment for an event.
  SysTime when = now();

  // The result is ignored on purpose of not waiting: a line dropped by a full queue still reaches
  // the console and the ring.
  writer_->try_push(format_file_line(when, level, target, message, fields) + '\n', when);

  if (console_ != nullptr) {
    std::string line = format_console_line(when, level, message, fields) + '\n';
    // Held across the write and the flush, so lines from different threads do not mix.
    std::lock_guard lock(console_mutex_);
    std::fwrite(line.data(), 1, line.size(), console_);
    std::fflush(console_);
  }

  // The message is moved from here, so this step has to stay after the two formatters that read
  // it. An event whose fields include no "message" and whose own text is empty leaves no ring
  // entry.
  std::string text = ring_message(std::move(message), fields);
  if (!text.empty()) ring_->push({lower_level_name(level), std::move(text), when});
}

void LogPipeline::flush() {
  // Bounded, so that a stalled disk can hold up the caller for about two seconds at most.
  writer_->flush(std::chrono::seconds(2));
  if (console_ != nullptr) {
    std::lock_guard lock(console_mutex_);
    std::fflush(console_);
  }
}

LogGuard& LogGuard::operator=(LogGuard&& other) {
  if (this != &other) {
    // The pipeline being replaced must have its queue written out first, as after the next line
    // this guard can no longer reach it.
    if (pipeline_) pipeline_->file_writer().shutdown();
    pipeline_ = std::move(other.pipeline_);
  }
  return *this;
}

LogGuard::~LogGuard() {
  // Shutdown is called explicitly because the backend slot may still share the pipeline, so
  // releasing this pointer alone need not end the writer. Later events still reach the console and
  // the ring.
  if (pipeline_) pipeline_->file_writer().shutdown();
}

LogGuard init_logging(LoggingOptions options) {
  auto pipeline = LogPipeline::create(std::move(options));
  // Library logging is redirected only when the install succeeds; otherwise spdlog's default
  // logger stays as it was. The guard holds the pipeline in both cases and stops its writer
  // thread.
  if (try_install_backend(pipeline)) forward_library_logging();
  return LogGuard(pipeline);
}

}  // namespace morvika::log
