// Printing: laying out a 20-line table ticket as ESC/POS bytes, and sending those bytes to a printer on a
// loopback TCP listener through NetworkPrinter against a bare blocking socket doing the same connect, write,
// shutdown and close. Prints the render time in microseconds and the ratio of the two sends.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "printer/network.hpp"
#include "printer/render.hpp"

namespace {

using namespace morvika;
using morvika::bench::QuietLog;

printer::Payload table_ticket() {
  printer::Payload p;
  p.kind = "order_ticket";
  p.header.restaurant = "Çınar Ocakbaşı";
  p.header.address = "Bağdat Caddesi No 12, Kadıköy";
  p.meta.table_no = Json(14);
  p.meta.table_label = "Bahçe";
  p.meta.order_no = Json(1207);
  p.meta.datetime = "01.03.2025 20:15";
  const char* names[] = {"Adana Kebap", "Urfa Kebap", "Lahmacun", "Mercimek Çorbası", "Çoban Salata",
                         "Ayran",       "Şalgam",     "Künefe",   "Fıstıklı Baklava", "Türk Kahvesi"};
  for (int i = 0; i < 20; ++i) {
    printer::PayloadItem item;
    item.qty = 1 + i % 3;
    item.name = names[i % 10];
    item.line_total = 85.5 * static_cast<double>(item.qty);
    if (i % 4 == 0) item.modifiers.push_back({"Acılı", 0, 1});
    if (i % 5 == 0) item.note = "Soğansız, az pişmiş olsun";
    p.items.push_back(std::move(item));
  }
  p.note = "Müşteri pencere kenarında oturuyor";
  return p;
}

// A printer on 127.0.0.1 that takes every connection in turn and reads it to the end. Its backlog holds every
// connection of a run, so a busy machine slowing this thread never makes a sender wait for a retried SYN.
class DrainListener {
 public:
  DrainListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, SOMAXCONN) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::abort();
    }
    addr_ = addr;
    thread_ = std::thread([this] {
      char buffer[65536];
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        while (::read(c, buffer, sizeof buffer) > 0) {
        }
        ::close(c);
      }
    });
  }
  ~DrainListener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return ntohs(addr_.sin_port); }
  const sockaddr_in& addr() const { return addr_; }

 private:
  int fd_ = -1;
  sockaddr_in addr_{};
  std::thread thread_;
};

struct Fixture {
  Fixture() { log::set_backend(std::make_shared<QuietLog>()); }
  printer::Payload payload = table_ticket();
  std::vector<std::uint8_t> bytes = printer::render_escpos(payload, 48);
  DrainListener listener;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_RenderTableTicket20Lines(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(printer::render_escpos(f.payload, 48));
}
BENCHMARK(BM_RenderTableTicket20Lines)->Unit(benchmark::kMicrosecond);

void BM_SendTicket_NetworkPrinter(benchmark::State& state) {
  Fixture& f = fixture();
  printer::NetworkPrinter target("127.0.0.1", f.listener.port());
  for (auto _ : state) {
    auto written = target.write(f.bytes);
    if (!written) state.SkipWithError(written.error().chain().c_str());
  }
}
BENCHMARK(BM_SendTicket_NetworkPrinter)->Unit(benchmark::kMicrosecond)->Iterations(3000)->UseRealTime();

void BM_SendTicket_RawSocket(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&f.listener.addr()), sizeof(sockaddr_in)) != 0) {
      state.SkipWithError("connect");
    }
    std::size_t sent = 0;
    while (sent < f.bytes.size()) {
      ssize_t n = ::write(fd, f.bytes.data() + sent, f.bytes.size() - sent);
      if (n <= 0) {
        state.SkipWithError("write");
        break;
      }
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}
BENCHMARK(BM_SendTicket_RawSocket)->Unit(benchmark::kMicrosecond)->Iterations(3000)->UseRealTime();

// Keeps each benchmark's real time per iteration (ns) for the ratio printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      times[run.benchmark_name()] = seconds * 1e9;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

double find(const std::map<std::string, double>& times, const std::string& prefix) {
  for (const auto& [name, ns] : times) {
    if (name.rfind(prefix, 0) == 0) return ns;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double render = find(reporter.times, "BM_RenderTableTicket20Lines");
  double network = find(reporter.times, "BM_SendTicket_NetworkPrinter");
  double raw = find(reporter.times, "BM_SendTicket_RawSocket");
  if (render > 0) fmt::print("render_table_ticket_20_lines_us {:.2f}\n", render / 1000);
  if (network > 0 && raw > 0) fmt::print("ratio network_printer/raw_socket {:.2f}\n", network / raw);
  benchmark::Shutdown();
  return 0;
}
