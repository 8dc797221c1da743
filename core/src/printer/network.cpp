#include "printer/network.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cerrno>
#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "util/os_error_text.hpp"

namespace morvika::printer {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::array<std::uint8_t, 3> kStatusRequest = {0x10, 0x04, 0x01};  // DLE EOT 1

// What is left until `deadline` in whole milliseconds for poll, rounded up so that a wait never ends just
// before its deadline and is then repeated with nothing left.
int poll_ms_left(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left);
}

// One TCP socket, closed on every way out.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { reset(); }

  int fd() const { return fd_; }

  // The printer learns that the document is complete before the connection goes.
  void finish() {
    ::shutdown(fd_, SHUT_WR);
    reset();
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// How an exchange with the printer ended; `error` is the system's error number of a failure.
struct Outcome {
  enum class End { done, timed_out, failed } end = End::done;
  int error = 0;

  static Outcome failed(int error) { return {End::failed, error}; }
  static Outcome timed_out() { return {End::timed_out, 0}; }
};

// Makes the next blocking send give up at `deadline`. Without time left it is a time-out already.
Outcome limit_sends(int fd, Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
  if (left <= 0) return Outcome::timed_out();
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(left / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(left % 1000000);
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return Outcome::failed(errno);
  return {};
}

// Sends what is left of `bytes` after `sent` once and counts what went out; false on a failure, whose error
// number is left in errno. A send that was interrupted or found no room counts nothing.
bool send_once(int fd, std::span<const std::uint8_t> bytes, std::size_t& sent) {
  // MSG_NOSIGNAL: a printer that closed the connection is an error to report, not a signal that ends the
  // process.
  ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
  if (n >= 0) {
    sent += static_cast<std::size_t>(n);
    return true;
  }
  return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
}

// Sends every byte by `deadline`. A ticket usually fits the socket's buffer at once, so the first send does
// not wait at all (the socket is still non-blocking from the connect). Anything it left over goes out through
// blocking sends, which the kernel holds until the bytes are in its buffer or the send limit runs out; what a
// cut-short send did not take goes out in the next one, each limited to the time still left.
Outcome send_all(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  std::size_t sent = 0;
  if (bytes.empty()) return {};
  if (!send_once(fd, bytes, sent)) return Outcome::failed(errno);
  if (sent == bytes.size()) return {};
  if (::fcntl(fd, F_SETFL, 0) != 0) return Outcome::failed(errno);
  while (sent < bytes.size()) {
    if (Outcome limited = limit_sends(fd, deadline); limited.end != Outcome::End::done) return limited;
    if (!send_once(fd, bytes, sent)) return Outcome::failed(errno);
  }
  return {};
}

// Waits until the socket is ready for `events` or `deadline`: 1 when it is, 0 when the deadline came first,
// -1 on a failure (errno says which).
int wait_for(int fd, short events, Clock::time_point deadline, short* revents = nullptr) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, poll_ms_left(deadline));
    if (n > 0 && revents != nullptr) *revents = p.revents;
    if (n >= 0) return n > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

struct Resolved {
  std::vector<tcp::endpoint> endpoints;
  std::optional<std::string> error;
};

Resolved resolve_now(const std::string& host, std::uint16_t port) {
  asio::io_context ctx;
  tcp::resolver resolver(ctx);
  asio::error_code ec;
  auto results = resolver.resolve(host, std::to_string(port), ec);
  if (ec) return {{}, error_code_text(ec)};
  Resolved out;
  for (const auto& entry : results) out.endpoints.push_back(entry.endpoint());
  return out;
}

// One connection attempt to one address: the connected (non-blocking) socket, or how it ended.
struct Attempt {
  Socket socket;
  Outcome outcome;
};

Attempt connect_one(const tcp::endpoint& endpoint, Clock::time_point deadline) {
  int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {Socket(), Outcome::failed(errno)};
  Attempt a{Socket(fd), {}};
  if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
    // An interrupted connect goes on in the background just like one in progress.
    if (errno != EINPROGRESS && errno != EINTR) return {Socket(), Outcome::failed(errno)};
    short revents = 0;
    int ready = wait_for(fd, POLLOUT, deadline, &revents);
    if (ready < 0) return {Socket(), Outcome::failed(errno)};
    if (ready == 0) return {Socket(), Outcome::timed_out()};
    // A refused or unreachable peer shows as an error condition; the connection's own error says which.
    if ((revents & (POLLERR | POLLHUP)) != 0) {
      int error = 0;
      socklen_t len = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      if (error != 0) return {Socket(), Outcome::failed(error)};
    }
  }
  return a;
}

// An address literal needs no lookup; a host name is looked up on a thread of its own, so that a name server
// that does not answer cannot hold the caller past the connect limit. None on time-out.
std::optional<Resolved> resolve(const std::string& address, std::uint16_t port, Clock::time_point deadline) {
  if (address.empty()) return Resolved{};
  asio::error_code ec;
  asio::ip::address literal = asio::ip::make_address(address, ec);
  if (!ec) return Resolved{{tcp::endpoint(literal, port)}, std::nullopt};
  auto promise = std::make_shared<std::promise<Resolved>>();
  std::future<Resolved> future = promise->get_future();
  std::thread([promise, host = address, port] { promise->set_value(resolve_now(host, port)); }).detach();
  if (future.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// Resolves and connects within the connect limit, trying each address in turn; the last failure speaks for
// them all.
Result<Socket> open_connection(const std::string& address, std::uint16_t port, std::chrono::milliseconds limit) {
  const std::string target = fmt::format("{}:{}", address, port);
  auto refused = [&](std::string cause) {
    return fail(Error(fmt::format("yazici baglanamadi: {}", target), Error(std::move(cause))));
  };
  const Clock::time_point deadline = Clock::now() + limit;
  std::optional<Resolved> resolved = resolve(address, port, deadline);
  if (!resolved) return fail("yazici baglanti timeout: {}", target);
  if (resolved->error) return refused(*resolved->error);
  if (resolved->endpoints.empty()) return refused("could not resolve to any address");
  int last_error = 0;
  for (const tcp::endpoint& endpoint : resolved->endpoints) {
    Attempt attempt = connect_one(endpoint, deadline);
    if (attempt.outcome.end == Outcome::End::done) return std::move(attempt.socket);
    if (attempt.outcome.end == Outcome::End::timed_out) return fail("yazici baglanti timeout: {}", target);
    last_error = attempt.outcome.error;
  }
  return refused(os_error_text(last_error));
}

}  // namespace

NetworkPrinter::NetworkPrinter(std::string address, std::uint16_t port, NetworkLimits limits)
    : address_(std::move(address)), port_(port), limits_(limits) {}

NetworkPrinter::~NetworkPrinter() = default;

Status NetworkPrinter::write(std::span<const std::uint8_t> bytes) {
  Socket socket = TRY(open_connection(address_, port_, limits_.connect));
  Outcome sent = send_all(socket.fd(), bytes, Clock::now() + limits_.write);
  if (sent.end == Outcome::End::timed_out) return fail("yazici yazma timeout");
  if (sent.end == Outcome::End::failed) return fail(Error("yazici yazma hatasi", Error(os_error_text(sent.error))));
  socket.finish();
  return {};
}

Status NetworkPrinter::probe() {
  Socket socket = TRY(open_connection(address_, port_, limits_.connect));
  const Clock::time_point deadline = Clock::now() + limits_.status;
  if (send_all(socket.fd(), kStatusRequest, deadline).end == Outcome::End::done) {
    // The answer itself does not matter; waiting for it only gives the printer its chance to send it.
    if (wait_for(socket.fd(), POLLIN, deadline) > 0) {
      std::uint8_t status = 0;
      (void)::recv(socket.fd(), &status, 1, 0);
    }
  }
  socket.finish();
  return {};
}

}  // namespace morvika::printer
