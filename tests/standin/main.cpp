// morvika-cloud-standin: the cloud stand-in (fakes/cloud_standin.hpp) as a program, for the interface's
// end-to-end suite and for trying the program without a cloud (scripts/try). It listens on 127.0.0.1 only, on
// a free port, prints "listening on 127.0.0.1:PORT" once it accepts connections, and ends cleanly on SIGTERM or
// SIGINT.
//
//   morvika-cloud-standin [--port 0] [--approval auto|manual]
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fakes/cloud_standin.hpp"

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: morvika-cloud-standin [--port 0] [--approval auto|manual]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  bool manual = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--port" && i + 1 < argc && std::string_view(argv[i + 1]) == "0") {
      ++i;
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
  {
    morvika::testing::CloudStandin standin;
    standin.set_manual_approval(manual);
    port = standin.port();
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop_signals, &signal);
  }
  return 0;
}
