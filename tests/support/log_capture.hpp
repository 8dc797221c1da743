// Records every log event (all levels) for the life of the object, then puts the previous backend back.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.hpp"

namespace morvika::testing {

struct CapturedEvent {
  log::Level level;
  std::string target;
  std::string message;
  std::vector<log::Field> fields;
};

class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<CapturedEvent> events() const;
  // Messages of the events at `level`, in order.
  std::vector<std::string> messages(log::Level level) const;
  // How many events have a message containing `text`.
  size_t count_containing(std::string_view text) const;
  void clear();

 private:
  class Recorder;
  std::shared_ptr<Recorder> recorder_;
  std::shared_ptr<log::Backend> previous_;
};

}  // namespace morvika::testing
