// A fake cloud back end on 127.0.0.1: a test scripts the answer per method and path, and reads back every
// request it received (method, path, headers, body). Every cloud-facing test talks to one of these.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace morvika::testing {

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw, without "?"
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::string header(const std::string& name) const;  // "" when absent
};

struct CannedResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra ones, such as a redirect's Location
  // The connection is closed in the middle of the answer: the client gets no usable answer.
  bool drop_connection = false;
  // Waited before answering.
  std::chrono::milliseconds delay{0};
};

// An answer that closes the connection instead of answering.
inline CannedResponse dropped_connection() {
  CannedResponse r;
  r.drop_connection = true;
  return r;
}

// The body of an event stream, written when the test says so. Chunks and ends of body are taken in the order
// they were given, by whichever connection of the route is reading; a connection that finds nothing waits.
class StreamFeed {
 public:
  void send(std::string chunk);
  // Ends the body of the connection that reads it (the client sees a clean end of the stream).
  void end_body();
  // How many connections have opened the stream so far; waits until there are at least `n` (or the time-out).
  size_t connections() const;
  size_t wait_for_connections(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Whether everything sent has been written to a connection.
  bool drained() const;
  bool wait_drained(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // For the fake itself: serves one connection until its body ends, the client goes or the feed shuts.
  void serve(const std::function<bool(const std::string&)>& write);
  void shut_down();

 private:
  struct Item {
    bool end = false;
    std::string chunk;
  };
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Item> queue_;  // front first
  size_t connections_ = 0;
  size_t in_hand_ = 0;  // items taken but not yet written
  bool shut_ = false;
};

// Writes part of a streamed body; returns false when the client has gone away.
using ChunkWriter = std::function<bool(const std::string&)>;

class FakeCloud {
 public:
  // Listens on 127.0.0.1, on a free port, or on `port` when it is not 0 (throws when that one is taken).
  explicit FakeCloud(int port = 0);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  // The answer to every later request with this method and path (unscripted paths answer 404).
  void on(const std::string& method, const std::string& path, CannedResponse response);
  // A computed answer.
  void on(const std::string& method, const std::string& path,
          std::function<CannedResponse(const RecordedRequest&)> handler);
  // A streamed answer: `producer` writes chunks for as long as it likes; the body ends when it returns.
  void on_stream(const std::string& method, const std::string& path, int status,
                 std::function<void(const RecordedRequest&, const ChunkWriter&)> producer);

  // Answers taken in turn, one per request; the last one answers every request after it.
  void on_sequence(const std::string& method, const std::string& path, std::vector<CannedResponse> answers);
  // Every later request with this method and path waits `delay` before its answer (scripted or not).
  void delay(const std::string& method, const std::string& path, std::chrono::milliseconds delay);
  // Every later request with this method and path (with hold_every_request(): every later request) is
  // taken, recorded and never answered while the fake lives, as a cloud that accepts and then falls silent;
  // its connection is closed unanswered when the fake goes.
  void hold(const std::string& method, const std::string& path);
  void hold_every_request();
  // Waits until at least `n` requests are being held (or the time-out passed); returns how many are.
  size_t wait_for_held(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // A redirect to the same path (and query) on another fake cloud.
  void redirect(const std::string& method, const std::string& path, const FakeCloud& target, int status = 307);
  // The event stream at `path`, fed by the test.
  std::shared_ptr<StreamFeed> on_event_stream(const std::string& path, int status = 200);

  // The eighteen POST endpoints of the outbox push. Creates (sessions, orders) answer 201 with
  // {"data":{"id":N}}, N counting up from `first_server_id`; every other endpoint answers 200 {"ok":true}.
  // Routes scripted with on() for a concrete path take precedence.
  void serve_push_endpoints(std::int64_t first_server_id = 1000);
  // A computed answer for every request with this method whose whole path matches `pattern` (ECMAScript)
  // and that has no exact route; patterns are tried in the order they were added.
  void on_match(const std::string& method, const std::string& pattern,
                std::function<CannedResponse(const RecordedRequest&)> handler);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least `n` requests arrived (or the time-out passed); returns how many there are.
  size_t wait_for_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  struct Route;
  void handle(const httplib::Request& req, httplib::Response& res);
  // Holds a request the test wants unanswered until the fake goes; whether it was one.
  bool held(const std::string& method, const std::string& path);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Route>> routes_;
  // Routes answering every path that starts with their prefix, when no exact route matches.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Route>> prefix_routes_;
  std::map<std::pair<std::string, std::string>, std::chrono::milliseconds> delays_;
  std::vector<std::shared_ptr<StreamFeed>> feeds_;
  std::vector<std::tuple<std::string, std::regex, std::shared_ptr<Route>>> patterns_;
  std::vector<RecordedRequest> requests_;
  std::set<std::pair<std::string, std::string>> held_routes_;
  bool hold_all_ = false;
  size_t holding_ = 0;
  bool closing_ = false;  // the fake is going: held requests are let go
};

}  // namespace morvika::testing
