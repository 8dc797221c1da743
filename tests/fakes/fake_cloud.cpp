#include "fakes/fake_cloud.hpp"

#include <httplib.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace morvika::testing {

// A route has either a handler or a producer. handle() looks at the producer first, and
// stream_status counts only with one.
struct FakeCloud::Route {
  std::function<CannedResponse(const RecordedRequest&)> handler;
  std::function<void(const RecordedRequest&, const ChunkWriter&)> producer;
  int stream_status = 200;
};

void StreamFeed::send(std::string chunk) {
  std::lock_guard lock(mutex_);
  queue_.push_back({false, std::move(chunk)});
  cv_.notify_all();
}

// The end is queued like a chunk, so what was sent before it still goes out first.
void StreamFeed::end_body() {
  std::lock_guard lock(mutex_);
  queue_.push_back({true, {}});
  cv_.notify_all();
}

// Counts the connections ever made, not the open ones: a client that reconnects once brings it to
// 2.
size_t StreamFeed::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// Returns the count reached, which is below n when the timeout ran out.
size_t StreamFeed::wait_for_connections(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, timeout, [&] { return connections_ >= n; });
  return connections_;
}

// An empty queue is not enough: a chunk being written has left the queue but is still counted in
// in_hand_.
bool StreamFeed::drained() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && in_hand_ == 0;
}

bool StreamFeed::wait_drained(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return queue_.empty() && in_hand_ == 0; });
}

// Only the newest connection reads: one the client has given up on (and a new one replaced) must not take
// the chunks meant for its successor.
void StreamFeed::serve(const std::function<bool(const std::string&)>& write) {
  std::unique_lock lock(mutex_);
  // The number taken here marks this connection as the newest. The notify wakes an older one
  // waiting below, which sees that the count moved on and leaves the queue alone.
  const size_t me = ++connections_;
  cv_.notify_all();
  for (;;) {
    cv_.wait(lock, [&] { return shut_ || connections_ != me || !queue_.empty(); });
    // Tested before the queue is read, so a shutdown ends the stream even with chunks still
    // queued.
    if (shut_ || connections_ != me) return;
    Item item = std::move(queue_.front());
    queue_.erase(queue_.begin());
    if (item.end) {
      cv_.notify_all();
      return;
    }
    ++in_hand_;
    // The write can block on a slow client. Without the lock, send() and the waiting calls go on
    // meanwhile.
    lock.unlock();
    bool written = write(item.chunk);
    lock.lock();
    --in_hand_;
    cv_.notify_all();
    // A failed write means the client is gone. Its chunk is not queued again, and the later ones
    // stay for the next connection.
    if (!written) return;
  }
}

void StreamFeed::shut_down() {
  std::lock_guard lock(mutex_);
  shut_ = true;
  cv_.notify_all();
}

// Names compare without regard to case, as HTTP has it. A missing header and an empty one both
// give "".
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

FakeCloud::FakeCloud(int port) : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  // Without the library's SO_REUSEPORT: a second stand-in on a port in use must fail, not share it.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    // Lets a port be bound again soon after its last server closed, while old connections linger
    // in TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0)
    throw std::runtime_error(port == 0 ? "fake cloud: cannot bind 127.0.0.1"
                                       : "fake cloud: cannot bind 127.0.0.1:" + std::to_string(port));
  // The socket already listens after the bind, so requests made before the thread accepts just queue.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() that comes before the accept loop runs is lost and the loop never ends: a fake destroyed right
  // after it was made would hang its test. Wait until it runs.
  while (!server_->is_running()) std::this_thread::yield();
}

// Order matters: the join waits for the server's worker threads, so those blocked in a feed or in
// held() are woken first. A producer given to on_stream gets no signal from here and has to return
// by itself.
FakeCloud::~FakeCloud() {
  {
    std::lock_guard lock(mutex_);
    for (auto& feed : feeds_) feed->shut_down();
    closing_ = true;
  }
  cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeCloud::on(const std::string& method, const std::string& path, CannedResponse response) {
  on(method, path, [response](const RecordedRequest&) { return response; });
}

// A second call for the same method and path replaces the route, while a request already under way
// keeps the old one through its shared pointer. Handlers run without the mutex and possibly
// several at once, so they must guard the state they share.
void FakeCloud::on(const std::string& method, const std::string& path,
                   std::function<CannedResponse(const RecordedRequest&)> handler) {
  auto route = std::make_shared<Route>();
  route->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = route;
}

void FakeCloud::on_stream(const std::string& method, const std::string& path, int status,
                          std::function<void(const RecordedRequest&, const ChunkWriter&)> producer) {
  auto route = std::make_shared<Route>();
  route->producer = std::move(producer);
  route->stream_status = status;
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = route;
}

// Answers in order, then repeats the last: with A and B scripted, three requests get A, B, B. An
// empty script answers 404.
void FakeCloud::on_sequence(const std::string& method, const std::string& path, std::vector<CannedResponse> answers) {
  auto next = std::make_shared<size_t>(0);
  auto script = std::make_shared<std::vector<CannedResponse>>(std::move(answers));
  auto turn = std::make_shared<std::mutex>();
  on(method, path, [next, script, turn](const RecordedRequest&) {
    std::lock_guard lock(*turn);
    // Must come before the index below, where size() - 1 of an empty script would wrap around.
    if (script->empty()) return CannedResponse{404, R"({"error":"not scripted"})"};
    const CannedResponse& out = (*script)[std::min(*next, script->size() - 1)];
    ++*next;
    return out;
  });
}

// Applies to this exact path, even when a prefix or a pattern supplies the route.
void FakeCloud::delay(const std::string& method, const std::string& path, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delays_[{method, path}] = delay;
}

// There is no release: a held request stays silent until the destructor. One that arrived before
// this call is not affected.
void FakeCloud::hold(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  held_routes_.emplace(method, path);
}

void FakeCloud::hold_every_request() {
  std::lock_guard lock(mutex_);
  hold_all_ = true;
}

size_t FakeCloud::wait_for_held(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, timeout, [&] { return holding_ >= n; });
  return holding_;
}

// Path and query are kept, so "/a?x=1" is sent on to the target's "/a?x=1". The base address is
// copied, so the route holds no reference to the target.
void FakeCloud::redirect(const std::string& method, const std::string& path, const FakeCloud& target, int status) {
  std::string base = target.base_url();
  on(method, path, [base, status](const RecordedRequest& req) {
    CannedResponse out{status, ""};
    out.headers.emplace_back("Location", base + req.path + (req.query.empty() ? "" : "?" + req.query));
    return out;
  });
}

std::shared_ptr<StreamFeed> FakeCloud::on_event_stream(const std::string& path, int status) {
  auto feed = std::make_shared<StreamFeed>();
  {
    std::lock_guard lock(mutex_);
    // Kept here as well as with the caller and the route, so that the destructor can end a stream
    // that is still waiting.
    feeds_.push_back(feed);
  }
  on_stream("GET", path, status, [feed](const RecordedRequest&, const ChunkWriter& write) { feed->serve(write); });
  return feed;
}

// Sessions and orders draw ids from one counter: starting at 5001, a session gets 5001 and the
// order after it 5002. Exact routes set before this call stay, because emplace does not overwrite;
// a later on() replaces these.
void FakeCloud::serve_push_endpoints(std::int64_t first_server_id) {
  auto next_id = std::make_shared<std::atomic<std::int64_t>>(first_server_id);
  auto created = [next_id](const RecordedRequest&) {
    return CannedResponse{201, R"({"data":{"id":)" + std::to_string((*next_id)++) + "}}"};
  };
  auto accepted = [](const RecordedRequest&) { return CannedResponse{200, R"({"ok":true})"}; };
  auto route = [](std::function<CannedResponse(const RecordedRequest&)> handler) {
    auto r = std::make_shared<Route>();
    r->handler = std::move(handler);
    return r;
  };
  std::lock_guard lock(mutex_);
  for (const char* path : {"/api/v1/pos/sessions", "/api/v1/pos/orders"})
    routes_.emplace(std::pair<std::string, std::string>{"POST", path}, route(created));
  for (const char* path : {"/api/v1/pos/refunds", "/api/v1/pos/loyalty/stamp", "/api/v1/pos/audit-alert",
                           "/api/v1/pos/days/open", "/api/v1/pos/days"})
    routes_.emplace(std::pair<std::string, std::string>{"POST", path}, route(accepted));
  // The operations on an existing check or order carry its cloud id in the path.
  for (const char* prefix : {"/api/v1/pos/sessions/", "/api/v1/pos/orders/"})
    prefix_routes_.emplace(std::pair<std::string, std::string>{"POST", prefix}, route(accepted));
}

// The pattern must match the whole path, without the query. Patterns are tried in the order added,
// after the exact and prefix routes, so an earlier match hides a later one.
void FakeCloud::on_match(const std::string& method, const std::string& pattern,
                         std::function<CannedResponse(const RecordedRequest&)> handler) {
  auto route = std::make_shared<Route>();
  route->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  patterns_.emplace_back(method, std::regex(pattern), route);
}

std::vector<RecordedRequest> FakeCloud::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts requests as they arrive, including held and unscripted ones. Reaching n does not mean
// that they have been answered.
size_t FakeCloud::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
  return requests_.size();
}

// Blocks the calling server thread until the destructor sets closing_; the wait releases the
// mutex, so other requests go on. False means the request was not held and is to be answered
// normally.
bool FakeCloud::held(const std::string& method, const std::string& path) {
  std::unique_lock lock(mutex_);
  if (!hold_all_ && !held_routes_.contains({method, path})) return false;
  ++holding_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return closing_; });
  --holding_;
  return true;
}

void FakeCloud::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.path = req.path;
  auto q = req.target.find('?');
  // Taken from the raw target, so the query keeps its percent-encoding.
  if (q != std::string::npos) rec.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) rec.headers.emplace(k, v);
  rec.body = req.body;

  std::shared_ptr<Route> route;
  std::chrono::milliseconds wait{0};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(rec);
    auto it = routes_.find({req.method, req.path});
    if (it != routes_.end()) {
      route = it->second;
    } else {
      size_t longest = 0;
      for (const auto& [key, r] : prefix_routes_) {
        // The longest prefix wins: "/api/v1/pos/orders/7" takes "/api/v1/pos/orders/" over
        // "/api/v1/pos/".
        if (key.first == req.method && req.path.starts_with(key.second) && key.second.size() > longest) {
          route = r;
          longest = key.second.size();
        }
      }
    }
    for (auto p = patterns_.begin(); !route && p != patterns_.end(); ++p) {
      if (std::get<0>(*p) == req.method && std::regex_match(req.path, std::get<1>(*p))) route = std::get<2>(*p);
    }
    if (auto d = delays_.find({req.method, req.path}); d != delays_.end()) wait = d->second;
  }
  cv_.notify_all();
  if (held(req.method, req.path)) {
    // Silent until the fake goes; then the connection closes without an answer.
    res.status = 200;
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
    return;
  }
  // Delays stand for a slow cloud; no test waits on them for its timing.
  if (wait.count() > 0) std::this_thread::sleep_for(wait);

  if (!route) {
    res.status = 404;
    res.set_content(R"({"error":"not scripted"})", "application/json");
    return;
  }
  if (route->producer) {
    res.status = route->stream_status;
    auto producer = route->producer;
    // The library calls this after handle() has returned, so the producer and the request are
    // captured by value.
    res.set_chunked_content_provider("text/event-stream", [producer, rec](size_t, httplib::DataSink& sink) {
      ChunkWriter write = [&sink](const std::string& chunk) { return sink.write(chunk.data(), chunk.size()); };
      producer(rec, write);
      // Ends the chunked body properly, so the client sees a complete stream, and keeps the
      // library from calling the producer again.
      sink.done();
      return true;
    });
    return;
  }
  CannedResponse out = route->handler(rec);
  // Comes after the handler, unlike the route's delay above: what the handler changed already
  // holds while the client still waits.
  if (out.delay.count() > 0) std::this_thread::sleep_for(out.delay);
  // The handler has run by now, so its changes stay although the client never learns of them, just
  // the case in which a client sends a write again.
  if (out.drop_connection) {
    // The status line goes out, then the connection closes before the body: the client has no answer.
    res.status = 200;
    res.set_chunked_content_provider(out.content_type, [](size_t, httplib::DataSink&) { return false; });
    return;
  }
  res.status = out.status;
  for (const auto& [name, value] : out.headers) res.set_header(name, value);
  res.set_content(out.body, out.content_type);
}

}  // namespace morvika::testing
