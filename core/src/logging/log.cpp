/*
 * Routes each logging call to the one backend held in an atomic slot, which starts out as a
 * standard-error fallback. Callers load their own shared pointer from the slot, so a backend
 * replaced during a call stays alive until that call returns. Installing a pipeline is a single
 * compare-and-swap against the fallback, so of several concurrent attempts one wins.
 */
#include "logging/log.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace morvika::log {
namespace {

// Before the pipeline exists: info and above to standard error, so early start-up problems are seen.
class StderrBackend final : public Backend {
 public:
  bool enabled(Level level, std::string_view) const override { return level >= Level::info; }
  void write(Level level, std::string_view target, std::string message, std::vector<Field> fields) override {
    std::string line = fmt::format("{:>5} {}: {}", level_name(level), target, message);
    for (const auto& f : fields) line += fmt::format(" {}={}", f.key, f.value);
    line += '\n';
    // The line is built before the lock is taken, so the mutex covers just the output.
    std::lock_guard lock(mutex_);
    std::fputs(line.c_str(), stderr);
  }
  void flush() override { std::fflush(stderr); }

 private:
  std::mutex mutex_;
};

std::shared_ptr<Backend>& fallback() {
  static std::shared_ptr<Backend> b = std::make_shared<StderrBackend>();
  return b;
}

std::atomic<std::shared_ptr<Backend>>& slot() {
  static std::atomic<std::shared_ptr<Backend>> s{fallback()};
  return s;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
  }
  // Reached only by a value outside the enum, for example one cast from an integer.
  return "INFO";
}

void set_backend(std::shared_ptr<Backend> b) { slot().store(b ? std::move(b) : fallback()); }
std::shared_ptr<Backend> backend() { return slot().load(); }

bool try_install_backend(std::shared_ptr<Backend> b) {
  if (!b) return false;
  // The swap compares pointers, so it succeeds only while the slot holds this very fallback
  // object; after set_backend(nullptr) it can succeed again.
  auto expected = fallback();
  return slot().compare_exchange_strong(expected, std::move(b));
}

bool enabled(Level level, std::string_view target) { return slot().load()->enabled(level, target); }

void write(Level level, std::string_view target, std::string message, std::vector<Field> fields) {
  auto b = slot().load();
  if (b->enabled(level, target)) b->write(level, target, std::move(message), std::move(fields));
}

void flush() { slot().load()->flush(); }

}  // namespace morvika::log
