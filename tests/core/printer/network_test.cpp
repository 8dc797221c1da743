/*
 * Runs NetworkPrinter against real loopback sockets, checking what arrives and how failures are
 * reported. TcpPrinterListener plays a printer and keeps the bytes of each connection;
 * FullListener and closed_port supply an endpoint that never answers and one that refuses. The
 * three NetworkLimits are, in order, for connecting, writing and waiting for a status answer;
 * tests shorten the one they want to run out. An error's chain() joins its message and its cause
 * with a colon.
 */
#include "printer/network.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fakes/tcp_printer.hpp"

namespace morvika::printer {
namespace {

using morvika::testing::closed_port;
using morvika::testing::TcpPrinterListener;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A listener whose accept queue is full and never drained: the kernel drops further connection requests,
// so a connect to it neither succeeds nor fails until the client gives up.
class FullListener {
 public:
  // The port is left at 0 so that the kernel picks a free one; getsockname then writes it into
  // addr, which the filler connections below reuse. The calls must therefore stay in this order.
  FullListener() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listen_fd_, 0), 0);
    EXPECT_EQ(::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    // Linux still queues one connection with a backlog of 0, so a single filler would be just
    // enough and three leave a margin. The sockets are non-blocking because a connect that gets no
    // answer would hang the constructor, and its result does not matter.
    for (int i = 0; i < 3; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
  }
  ~FullListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listen_fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// Holds zero bytes and one above 0x7F, so a transport that treated the document as a C string or
// as text would not deliver it intact.
Bytes ticket_bytes() {
  return {0x1B, 0x40, 0x1B, 0x74, 0x0D, 'M', 'a', 's', 'a', ' ', '7', 0x9E, 0x0A, 0x1D, 0x56, 0x00};
}

TEST(NetworkPrinter, EachWriteDeliversTheExactBytesOnAFreshConnection) {
  TcpPrinterListener listener;
  NetworkPrinter printer("127.0.0.1", listener.port());
  EXPECT_EQ(printer.kind(), "network");
  Bytes second(200000);
  // 7 is odd, so i * 7 modulo 256 runs through all 256 byte values before it repeats; i = 37 gives
  // 259, stored as 3.
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(printer.write(ticket_bytes()).has_value());
  ASSERT_TRUE(printer.write(second).has_value());
  auto connections = listener.connections(2);
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0], ticket_bytes());
  EXPECT_EQ(connections[1], second);
  EXPECT_EQ(listener.accepted(), 2u);
}

// No answer comes, so the 300 ms status wait runs out and the probe still succeeds: connecting and
// sending the status request is enough.
TEST(NetworkPrinter, ProbeSucceedsAgainstASilentPrinter) {
  TcpPrinterListener listener;
  NetworkPrinter printer("127.0.0.1", listener.port(), NetworkLimits{8s, 15s, 300ms});
  ASSERT_TRUE(printer.probe().has_value());
  auto connections = listener.connections(1);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0], (Bytes{0x10, 0x04, 0x01}));
}

TEST(NetworkPrinter, ProbeReadsTheStatusByteOfAnAnsweringPrinter) {
  TcpPrinterListener listener(TcpPrinterListener::Mode::answer_status);
  // With a status wait far beyond any test run, only the printer's answer can end the probe.
  NetworkPrinter printer("127.0.0.1", listener.port(), NetworkLimits{8s, 15s, std::chrono::hours(1)});
  ASSERT_TRUE(printer.probe().has_value());
  EXPECT_EQ(listener.connections(1).at(0), (Bytes{0x10, 0x04, 0x01}));
}

// message() holds the outer text alone, cause() the system's reason, and chain() both. Code 111 is
// ECONNREFUSED on Linux. A probe must report a refused connection exactly as a write does.
TEST(NetworkPrinter, ConnectionRefused) {
  std::uint16_t port = closed_port();
  NetworkPrinter printer("127.0.0.1", port);
  auto written = printer.write(ticket_bytes());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), fmt::format("yazici baglanamadi: 127.0.0.1:{}", port));
  ASSERT_NE(written.error().cause(), nullptr);
  EXPECT_EQ(written.error().cause()->message(), "bağlantı reddedildi (sistem hata kodu 111)");
  auto probed = printer.probe();
  ASSERT_FALSE(probed.has_value());
  EXPECT_EQ(probed.error().chain(), written.error().chain());
}

// The chain is the bare message: a timeout has no system error as its cause. With 15 s for
// writing, only the 150 ms connect limit can end the call this soon.
TEST(NetworkPrinter, ConnectTimeOut) {
  FullListener listener;
  NetworkPrinter printer("127.0.0.1", listener.port(), NetworkLimits{150ms, 15s, 300ms});
  auto written = printer.write(ticket_bytes());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().chain(), fmt::format("yazici baglanti timeout: 127.0.0.1:{}", listener.port()));
}

TEST(NetworkPrinter, WriteTimeOutWhenThePrinterStopsReading) {
  TcpPrinterListener listener(TcpPrinterListener::Mode::never_read);
  NetworkPrinter printer("127.0.0.1", listener.port(), NetworkLimits{8s, 200ms, 300ms});
  // Far more than the socket buffers of both ends hold.
  Bytes huge(64 * 1024 * 1024, 'x');
  // A send succeeds as soon as the kernel has buffered the bytes, so a short ticket would not make
  // the socket block here. The limit can only run out once both ends' buffers are full.
  auto written = printer.write(huge);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().chain(), "yazici yazma timeout");
}

// Far more than the socket takes at once: what one send leaves over goes out in the following ones.
TEST(NetworkPrinter, ADocumentLargerThanTheSocketBufferArrivesWhole) {
  TcpPrinterListener listener;
  NetworkPrinter printer("127.0.0.1", listener.port());
  Bytes large(32 * 1024 * 1024);
  // The period of 251 does not divide power-of-two block sizes. Losing or repeating a 64 KiB block
  // would shift the pattern by 65536 - 261 * 251 = 25, so the comparison catches it.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 251);
  ASSERT_TRUE(printer.write(large).has_value());
  auto connections = listener.connections(1);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_TRUE(connections[0] == large);
}

// A failed print ends by its limit, never before it when it waited for one, and says why.
TEST(NetworkPrinter, FailuresEndWithinTheirLimits) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLimit = 300ms;
  constexpr auto kSlack = 3s;  // a busy machine's scheduling, far below a hang
  TcpPrinterListener never_read(TcpPrinterListener::Mode::never_read);
  FullListener full;
  const std::uint16_t closed = closed_port();
  // Built before the loop, so that filling 64 MiB does not count towards the measured times.
  const Bytes huge(64 * 1024 * 1024, 'x');
  struct Case {
    std::string_view name;
    std::uint16_t port;
    NetworkLimits limits;
    std::string chain;
    bool waits;  // whether the failure is the limit running out
  } cases[] = {
      {"closed port", closed, {kLimit, kLimit, kLimit},
       fmt::format("yazici baglanamadi: 127.0.0.1:{}: bağlantı reddedildi (sistem hata kodu 111)", closed), false},
      {"connect never answered", full.port(), {kLimit, 15s, kLimit},
       fmt::format("yazici baglanti timeout: 127.0.0.1:{}", full.port()), true},
      {"printer never reads", never_read.port(), {8s, kLimit, kLimit}, "yazici yazma timeout", true},
  };
  for (const auto& c : cases) {
    NetworkPrinter printer("127.0.0.1", c.port, c.limits);
    auto start = Clock::now();
    auto written = printer.write(huge);
    auto took = Clock::now() - start;
    ASSERT_FALSE(written.has_value()) << c.name;
    EXPECT_EQ(written.error().chain(), c.chain) << c.name;
    EXPECT_LT(took, kLimit + kSlack) << c.name;
    // A refusal comes back at once and has only the upper bound. The timeouts need the lower one
    // too, or a call that gave up early with the right message would pass.
    if (c.waits) {
      EXPECT_GE(took, kLimit) << c.name;
    }
  }
}

TEST(NetworkPrinter, HostNamesAreLookedUp) {
  TcpPrinterListener listener;
  NetworkPrinter printer("localhost", listener.port());
  auto written = printer.write(ticket_bytes());
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(written.has_value()) << written.error().chain();
  EXPECT_EQ(listener.connections(1).at(0), ticket_bytes());
}

}  // namespace
}  // namespace morvika::printer
