/*
 * Renders an error with its causes as one line, and ends the process when an internal assumption
 * fails.
 */
#include "util/result.hpp"

#include <cstdio>
#include <cstdlib>

#include "logging/log.hpp"

namespace morvika {

std::string Error::chain() const {
  std::string out = message_;
  for (const Error* c = cause_.get(); c != nullptr; c = c->cause_.get()) {
    out += ": ";
    out += c->message_;
  }
  return out;
}

void verify_failed(const char* expr, const char* file, int line, std::string_view message) {
  log::error("durnavi_agent_core::verify", "ic hata: {} ({}) {}:{}", message, expr, file, line);
  // abort() runs no destructors or exit handlers, so the log is flushed before it.
  log::flush();
  std::fprintf(stderr, "internal fault: %.*s (%s) at %s:%d\n", static_cast<int>(message.size()), message.data(),
               expr, file, line);
  std::abort();
}

}  // namespace morvika
