// A network printer on 127.0.0.1: accepts connections one after another and records the bytes each one
// delivered until the peer closed it. It can answer a status request, or accept and never read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace morvika::testing {

class TcpPrinterListener {
 public:
  enum class Mode {
    drain,          // reads everything, answers nothing
    answer_status,  // as drain, and answers each DLE EOT 1 with one status byte
    never_read,     // accepts and holds the connection without reading
    never_accept,   // a full accept queue that is never served: connecting waits until the peer gives up
  };
  explicit TcpPrinterListener(Mode mode = Mode::drain);
  ~TcpPrinterListener();
  TcpPrinterListener(const TcpPrinterListener&) = delete;
  TcpPrinterListener& operator=(const TcpPrinterListener&) = delete;

  std::uint16_t port() const { return port_; }

  // The bytes of the first `count` connections once each was closed by the peer, in the order they were
  // accepted; fewer when they have not all ended within `limit`.
  std::vector<std::vector<std::uint8_t>> connections(std::size_t count,
                                                     std::chrono::milliseconds limit = std::chrono::seconds(10));
  // How many connections were accepted. A client's connect() returns before this listener has taken the
  // connection, so the count first settles (up to 2 s): nothing waiting to be accepted, and every accepted
  // connection read to its end (a never-read listener holds them). A count read right after a command
  // answered then includes everything that command sent.
  std::size_t accepted() const;
  // Whether `count` connections were accepted within `limit` (a writer is then under way).
  bool await_accepted(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void run();
  void serve(int fd);
  void settle() const;

  Mode mode_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t accepted_ = 0;
  std::vector<std::vector<std::uint8_t>> finished_;
  std::vector<int> held_;  // held connections, or the connections filling the queue
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on: bound, then released.
std::uint16_t closed_port();

}  // namespace morvika::testing
