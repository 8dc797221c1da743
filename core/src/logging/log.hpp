// The one logging facade of the system. Every component logs through these functions with a target named by
// its module path ("durnavi_agent_core::pos::store", "zelvano_morvika::commands"), so that one filter
// controls them all. Until the pipeline is installed (init_logging, logging/logging.hpp), lines go to
// standard error.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvika::log {

enum class Level : int { trace = 0, debug = 1, info = 2, warn = 3, error = 4 };

std::string_view level_name(Level level);  // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"

// A structured field carried beside the message (key=value in the file line).
struct Field {
  std::string key;
  std::string value;
};

// Where events go once logging is set up. Implementations must not block the caller on disk.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  // `message` is empty for an event that carries fields only.
  virtual void write(Level level, std::string_view target, std::string message, std::vector<Field> fields) = 0;
  virtual void flush() = 0;
};

// Installs the backend that receives every later event (nullptr restores the standard-error fallback).
void set_backend(std::shared_ptr<Backend> backend);
// Installs `backend` only while the standard-error fallback is in place; false when it was discarded.
bool try_install_backend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string message, std::vector<Field> fields = {});
void flush();

template <class... A>
void emit(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  emit(Level::trace, target, f, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  emit(Level::debug, target, f, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  emit(Level::info, target, f, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  emit(Level::warn, target, f, std::forward<A>(args)...);
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  emit(Level::error, target, f, std::forward<A>(args)...);
}

}  // namespace morvika::log
