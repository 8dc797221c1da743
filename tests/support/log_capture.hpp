// Records every log event while alive, so a test can check what was logged. Restores the previous backend
// when it goes out of scope.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.hpp"

namespace morvika::testing {

class LogCapture {
 public:
  struct Entry {
    log::Level level;
    std::string target;
    std::string message;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> entries() const;
  // Messages logged at `level`.
  std::vector<std::string> messages(log::Level level) const;

 private:
  class Backend;
  std::shared_ptr<Backend> backend_;
  std::shared_ptr<log::Backend> previous_;
};

}  // namespace morvika::testing
