// The test bridge as a child process on the environment the test set up: started, its listening line
// read, and stopped with SIGTERM.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "support/build_paths.hpp"

extern char** environ;

namespace morvika::testing {

class BridgeProcess {
 public:
  BridgeProcess() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {MORVIKA_BRIDGE_BIN, "--port", "0", nullptr};
    if (posix_spawn(&pid_, MORVIKA_BRIDGE_BIN, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The first line the bridge writes tells where it listens; reading it waits until it is ready.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    constexpr std::string_view kPrefix = "listening on 127.0.0.1:";
    if (!line.starts_with(kPrefix)) throw std::runtime_error("bridge did not start: " + line);
    port_ = std::stoi(line.substr(kPrefix.size()));
  }
  ~BridgeProcess() {
    if (pid_ > 0) stop();
  }

  int port() const { return port_; }

  // SIGTERM, then the exit status.
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace morvika::testing
