#include "support/log_capture.hpp"

namespace morvika::testing {

class ScopedLogCapture::Recorder final : public log::Backend {
 public:
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(log::Level level, std::string_view target, std::string message, std::vector<log::Field> fields) override {
    std::lock_guard lock(mutex);
    events.push_back({level, std::string(target), std::move(message), std::move(fields)});
  }
  void flush() override {}

  mutable std::mutex mutex;
  std::vector<CapturedEvent> events;
};

ScopedLogCapture::ScopedLogCapture() : recorder_(std::make_shared<Recorder>()), previous_(log::backend()) {
  log::set_backend(recorder_);
}

ScopedLogCapture::~ScopedLogCapture() {
  log::set_backend(previous_);
}

std::vector<CapturedEvent> ScopedLogCapture::events() const {
  std::lock_guard lock(recorder_->mutex);
  return recorder_->events;
}

std::vector<std::string> ScopedLogCapture::messages(log::Level level) const {
  std::vector<std::string> out;
  for (const auto& e : events())
    if (e.level == level) out.push_back(e.message);
  return out;
}

size_t ScopedLogCapture::count_containing(std::string_view text) const {
  size_t n = 0;
  for (const auto& e : events())
    if (e.message.find(text) != std::string::npos) ++n;
  return n;
}

void ScopedLogCapture::clear() {
  std::lock_guard lock(recorder_->mutex);
  recorder_->events.clear();
}

}  // namespace morvika::testing
