/*
 * Finds the path of the running program and picks what a restart executes.
 */
#include "shell_services/program_file.hpp"

#include <unistd.h>

#include <system_error>

namespace morvika::app {

namespace fs = std::filesystem;

fs::path running_program_path() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

fs::path restart_program(const fs::path& started_from) {
  std::error_code ec;
  // The error code turns a failed lookup into false, so the fallback below is reached.
  if (!started_from.empty() && started_from.is_absolute() && fs::is_regular_file(started_from, ec) &&
      ::access(started_from.c_str(), X_OK) == 0)
    return started_from;
  return "/proc/self/exe";
}

}  // namespace morvika::app
