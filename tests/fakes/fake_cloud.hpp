// A fake cloud back end on 127.0.0.1: a test scripts the answer per method and path, and reads back every
// request it received (method, path, headers, body). Every cloud-facing test talks to one of these.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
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
};

// Writes part of a streamed body; returns false when the client has gone away.
using ChunkWriter = std::function<bool(const std::string&)>;

class FakeCloud {
 public:
  FakeCloud();  // listens on 127.0.0.1, on a free port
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

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Route>> routes_;
  std::vector<std::tuple<std::string, std::regex, std::shared_ptr<Route>>> patterns_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace morvika::testing
