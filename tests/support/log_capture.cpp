/*
 * Swaps an in-memory backend in for the current log backend and puts the old one back on
 * destruction. Writers append under the backend's mutex, and readers get a copy made under it, so
 * nested captures must end in reverse order.
 */
#include "support/log_capture.hpp"

namespace morvika::testing {

class LogCapture::Backend final : public log::Backend {
 public:
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(log::Level level, std::string_view target, std::string message, std::vector<log::Field>) override {
    std::lock_guard lock(mutex);
    entries.push_back({level, std::string(target), std::move(message)});
  }
  void flush() override {}

  mutable std::mutex mutex;
  std::vector<Entry> entries;
};

// The current backend is read before the body replaces it; afterwards, previous_ would be the
// capture itself.
LogCapture::LogCapture() : backend_(std::make_shared<Backend>()), previous_(log::backend()) {
  log::set_backend(backend_);
}

LogCapture::~LogCapture() {
  log::set_backend(previous_);
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
  std::lock_guard lock(backend_->mutex);
  return backend_->entries;
}

std::vector<std::string> LogCapture::messages(log::Level level) const {
  std::vector<std::string> out;
  for (const auto& e : entries()) {
    if (e.level == level) out.push_back(e.message);
  }
  return out;
}

}  // namespace morvika::testing
