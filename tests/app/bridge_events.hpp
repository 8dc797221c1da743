// The test bridge's event stream read as it comes, and the end of the bridge's start waited for through it:
// a test that reads the agent's status right after the bridge listens would otherwise find the start still
// reading the configuration and the key (on a loaded machine, for as long as the key store takes).
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui_sink.hpp"
#include "util/json.hpp"

namespace morvika::testing {

// Connected once the stream's first comment arrived, so that no event sent after that is missed.
class EventWatch {
 public:
  explicit EventWatch(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval patience{10, 0};  // not a timing check: a stream that never sends would hold the test for good
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
      (void)::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(wait_for(": connected\n\n")) << "the event stream did not open";
  }
  ~EventWatch() { ::close(fd_); }
  EventWatch(const EventWatch&) = delete;
  EventWatch& operator=(const EventWatch&) = delete;

  // Reads until `text` has come (10 s at most between two reads); whether it did.
  bool wait_for(std::string_view text) {
    while (seen_.find(text) == std::string::npos)
      if (!read_more()) return false;
    return true;
  }
  // Reads until an event named `name` has come, since the stream opened, whose data `matches`; whether one did.
  // Each event comes whole in one chunk of the stream.
  bool wait_for_event(std::string_view name, const std::function<bool(const Json&)>& matches) {
    const std::string head = "event: " + std::string(name) + "\ndata: ";
    std::size_t from = 0;
    while (true) {
      std::size_t at = seen_.find(head, from);
      std::size_t end = at == std::string::npos ? at : seen_.find('\n', at + head.size());
      if (end == std::string::npos) {
        if (!read_more()) return false;
        continue;
      }
      auto data = parse_json(std::string_view(seen_).substr(at + head.size(), end - at - head.size()));
      if (data && matches(*data)) return true;
      from = end;
    }
  }

 private:
  bool read_more() {
    char buffer[1024];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string seen_;
};

// The agent's status as get_status answers it (its `value`; a string saying why when there was none).
inline Json agent_status(int port) {
  httplib::Client client{"127.0.0.1", port};
  auto r = client.Post("/invoke/get_status", "{}", "application/json");
  if (!r) return "no answer";
  auto answer = parse_json(r->body);
  return answer && answer->value("ok", false) ? (*answer)["value"] : Json(r->body);
}

// The agent's status once the bridge's start has ended: at once when it no longer says "starting", otherwise
// once the status event that ends the start has come. The status says "starting" from the bridge's first
// answer until then.
inline Json status_after_start(int port) {
  EventWatch events(port);
  Json now = agent_status(port);
  if (!now.is_object() || now["state"]["state"] != "starting") return now;
  EXPECT_TRUE(events.wait_for_event(app::kEventStatusChanged, [](const Json& status) {
    return status.contains("state") && status["state"].value("state", "") != "starting";
  })) << "the start did not end";
  return agent_status(port);
}

}  // namespace morvika::testing
