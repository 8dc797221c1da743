#include "fakes/tcp_printer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace morvika::testing {
namespace {

constexpr std::uint8_t kStatusByte = 0x12;
constexpr std::uint8_t kStatusRequest[] = {0x10, 0x04, 0x01};

}  // namespace

TcpPrinterListener::TcpPrinterListener(Mode mode) : mode_(mode) {
  // Never blocks in accept: the listener takes a connection under its lock (see run()).
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, mode == Mode::never_accept ? 0 : 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    std::abort();
  }
  port_ = ntohs(addr.sin_port);
  if (mode == Mode::never_accept) {
    // Connections nobody accepts fill the queue; later ones wait for a place that never comes.
    for (int i = 0; i < 3; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      held_.push_back(fd);
    }
  }
  thread_ = std::thread([this] { run(); });
}

TcpPrinterListener::~TcpPrinterListener() {
  char c = 0;
  (void)::write(wake_[1], &c, 1);
  thread_.join();
  // Listening stops before the held connections drop: a print waiting for one of them must then meet a
  // refused connection, not a queue place of a printer that is going away.
  ::close(listen_fd_);
  for (int fd : held_) ::close(fd);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::vector<std::vector<std::uint8_t>> TcpPrinterListener::connections(std::size_t count,
                                                                       std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return finished_.size() >= count; });
  auto end = finished_.begin() + static_cast<std::ptrdiff_t>(std::min(count, finished_.size()));
  return {finished_.begin(), end};
}

std::size_t TcpPrinterListener::accepted() const {
  if (mode_ != Mode::never_accept) settle();
  std::lock_guard lock(mutex_);
  return accepted_;
}

void TcpPrinterListener::settle() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::unique_lock lock(mutex_);
  for (;;) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    const bool pending = ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
    const bool reading = mode_ != Mode::never_read && finished_.size() < accepted_;
    if ((!pending && !reading) || std::chrono::steady_clock::now() >= deadline) return;
    changed_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

bool TcpPrinterListener::await_accepted(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return accepted_ >= count; });
}

void TcpPrinterListener::run() {
  for (;;) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    if (::poll(fds, mode_ == Mode::never_accept ? 1 : 2, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    int fd = -1;
    {
      // Taken and counted under the lock that settle() looks under: a connection is either still waiting in
      // the queue or counted, never between the two.
      std::lock_guard lock(mutex_);
      fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) ++accepted_;
    }
    if (fd < 0) continue;
    changed_.notify_all();
    if (mode_ == Mode::never_read) {
      held_.push_back(fd);
      continue;
    }
    serve(fd);
  }
}

// Reads until the peer closes (or the listener stops), then records what arrived.
void TcpPrinterListener::serve(int fd) {
  std::vector<std::uint8_t> received;
  bool answered = false;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) break;
    std::uint8_t buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    received.insert(received.end(), buffer, buffer + n);
    if (mode_ == Mode::answer_status && !answered &&
        std::search(received.begin(), received.end(), std::begin(kStatusRequest), std::end(kStatusRequest)) !=
            received.end()) {
      answered = true;
      (void)::write(fd, &kStatusByte, 1);
    }
  }
  ::close(fd);
  {
    std::lock_guard lock(mutex_);
    finished_.push_back(std::move(received));
  }
  changed_.notify_all();
}

std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::abort();
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace morvika::testing
