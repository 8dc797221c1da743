// morvika-cloud-standin: the cloud stand-in (fakes/cloud_standin.hpp) as a program, for the interface's
// end-to-end suite and for trying the program without a cloud (scripts/try). It listens on 127.0.0.1 only, on
// a free port (or the one given), prints "listening on 127.0.0.1:PORT" once it accepts connections, and ends
// cleanly on SIGTERM or SIGINT. With --state it keeps the checks it was sent in that file across its restarts.
//
//   morvika-cloud-standin [--port 0|PORT] [--approval auto|manual] [--state FILE]
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "fakes/cloud_standin.hpp"

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: morvika-cloud-standin [--port 0|PORT] [--approval auto|manual] [--state FILE]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  bool manual = false;
  int wanted_port = 0;
  std::filesystem::path state_file;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || p < 0 || p > 65535) usage();
      wanted_port = static_cast<int>(p);
    } else if (a == "--state" && i + 1 < argc) {
      state_file = argv[++i];
    } else if (a == "--approval" && i + 1 < argc) {
      std::string_view mode = argv[++i];
      if (mode != "auto" && mode != "manual") usage();
      manual = mode == "manual";
    } else {
      usage();
    }
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  int port = 0;
  try {
    morvika::testing::CloudStandin standin(wanted_port, state_file);
    standin.set_manual_approval(manual);
    port = standin.port();
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop_signals, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvika-cloud-standin: %s\n", e.what());
    return 1;
  }
  return 0;
}
