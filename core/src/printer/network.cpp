#include "printer/network.hpp"

#include <fmt/format.h>

#include <array>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace morvika::printer {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::array<std::uint8_t, 3> kStatusRequest = {0x10, 0x04, 0x01};  // DLE EOT 1

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// Runs the one operation that `start` begins on `ctx` for at most `limit`. None when the limit passed first:
// the socket is then closed and the aborted handler drained, so that nothing refers to this frame later.
template <class Start>
std::optional<asio::error_code> run_limited(asio::io_context& ctx, tcp::socket& socket, std::chrono::milliseconds limit,
                                            Start&& start) {
  auto outcome = std::make_shared<std::optional<asio::error_code>>();
  start([outcome](const asio::error_code& ec, const auto&...) { *outcome = ec; });
  ctx.restart();
  ctx.run_for(limit);
  if (*outcome) return *outcome;
  asio::error_code ignored;
  socket.close(ignored);
  ctx.restart();
  ctx.run();
  return std::nullopt;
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
  if (ec) return {{}, ec.message()};
  Resolved out;
  for (const auto& entry : results) out.endpoints.push_back(entry.endpoint());
  return out;
}

class Connection {
 public:
  Connection(asio::io_context& ctx, const std::string& address, std::uint16_t port, std::chrono::milliseconds limit)
      : ctx_(ctx), address_(address), port_(port), limit_(limit), socket_(ctx) {}

  std::string target() const { return fmt::format("{}:{}", address_, port_); }

  Status open() {
    Clock::time_point deadline = Clock::now() + limit_;
    std::optional<Resolved> resolved = resolve(deadline);
    if (!resolved) return fail("yazici baglanti timeout: {}", target());
    if (resolved->error) return refused(*resolved->error);
    if (resolved->endpoints.empty()) return refused("could not resolve to any address");
    auto outcome = run_limited(ctx_, socket_, left_until(deadline), [&](auto handler) {
      asio::async_connect(socket_, resolved->endpoints, std::move(handler));
    });
    if (!outcome) return fail("yazici baglanti timeout: {}", target());
    if (*outcome) return refused(outcome->message());
    return {};
  }

  // Runs an operation on the connected socket within `limit`; none on time-out.
  template <class Start>
  std::optional<asio::error_code> run(std::chrono::milliseconds limit, Start&& start) {
    return run_limited(ctx_, socket_, limit, std::forward<Start>(start));
  }

  tcp::socket& socket() { return socket_; }

  void close() {
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
  }

 private:
  Status refused(std::string cause) const {
    return fail(Error(fmt::format("yazici baglanamadi: {}", target()), Error(std::move(cause))));
  }

  // An address literal needs no lookup; a host name is looked up on a thread of its own, so that a name
  // server that does not answer cannot hold the caller past the connect limit. None on time-out.
  std::optional<Resolved> resolve(Clock::time_point deadline) {
    if (address_.empty()) return Resolved{};
    asio::error_code ec;
    asio::ip::address literal = asio::ip::make_address(address_, ec);
    if (!ec) return Resolved{{tcp::endpoint(literal, port_)}, std::nullopt};
    auto promise = std::make_shared<std::promise<Resolved>>();
    std::future<Resolved> future = promise->get_future();
    std::thread([promise, host = address_, port = port_] { promise->set_value(resolve_now(host, port)); }).detach();
    if (future.wait_until(deadline) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  asio::io_context& ctx_;
  std::string address_;
  std::uint16_t port_;
  std::chrono::milliseconds limit_;
  tcp::socket socket_;
};

}  // namespace

// The event loop of the printer's calls, kept between them: only the connection is made afresh.
struct NetworkPrinter::Loop {
  asio::io_context ctx;
};

NetworkPrinter::NetworkPrinter(std::string address, std::uint16_t port, NetworkLimits limits)
    : address_(std::move(address)), port_(port), limits_(limits), loop_(std::make_unique<Loop>()) {}

NetworkPrinter::~NetworkPrinter() = default;

Status NetworkPrinter::write(std::span<const std::uint8_t> bytes) {
  Connection connection(loop_->ctx, address_, port_, limits_.connect);
  TRY(connection.open());
  auto outcome = connection.run(limits_.write, [&](auto handler) {
    asio::async_write(connection.socket(), asio::buffer(bytes.data(), bytes.size()), std::move(handler));
  });
  if (!outcome) return fail("yazici yazma timeout");
  if (*outcome) return fail(Error("yazici yazma hatasi", Error(outcome->message())));
  connection.close();
  return {};
}

Status NetworkPrinter::probe() {
  Connection connection(loop_->ctx, address_, port_, limits_.connect);
  TRY(connection.open());
  Clock::time_point deadline = Clock::now() + limits_.status;
  auto sent = connection.run(limits_.status, [&](auto handler) {
    asio::async_write(connection.socket(), asio::buffer(kStatusRequest), std::move(handler));
  });
  if (sent && !*sent) {
    std::array<std::uint8_t, 1> status{};
    (void)connection.run(left_until(deadline), [&](auto handler) {
      asio::async_read(connection.socket(), asio::buffer(status), std::move(handler));
    });
  }
  connection.close();
  return {};
}

}  // namespace morvika::printer
