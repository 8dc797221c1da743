#include "fakes/fake_cloud.hpp"

#include <httplib.h>

#include <strings.h>

#include <stdexcept>

namespace morvika::testing {

struct FakeCloud::Route {
  std::function<CannedResponse(const RecordedRequest&)> handler;
  std::function<void(const RecordedRequest&, const ChunkWriter&)> producer;
  int stream_status = 200;
};

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

FakeCloud::FakeCloud() : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake cloud: cannot bind 127.0.0.1");
  // The socket already listens after the bind, so requests made before the thread accepts just queue.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() that comes before the accept loop runs is lost and the loop never ends: a fake destroyed right
  // after it was made would hang its test. Wait until it runs.
  while (!server_->is_running()) std::this_thread::yield();
}

FakeCloud::~FakeCloud() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeCloud::on(const std::string& method, const std::string& path, CannedResponse response) {
  on(method, path, [response](const RecordedRequest&) { return response; });
}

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

size_t FakeCloud::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
  return requests_.size();
}

void FakeCloud::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.path = req.path;
  auto q = req.target.find('?');
  if (q != std::string::npos) rec.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) rec.headers.emplace(k, v);
  rec.body = req.body;

  std::shared_ptr<Route> route;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(rec);
    auto it = routes_.find({req.method, req.path});
    if (it != routes_.end()) route = it->second;
    for (auto p = patterns_.begin(); !route && p != patterns_.end(); ++p) {
      if (std::get<0>(*p) == req.method && std::regex_match(req.path, std::get<1>(*p))) route = std::get<2>(*p);
    }
  }
  cv_.notify_all();

  if (!route) {
    res.status = 404;
    res.set_content(R"({"error":"not scripted"})", "application/json");
    return;
  }
  if (route->producer) {
    res.status = route->stream_status;
    auto producer = route->producer;
    res.set_chunked_content_provider("text/event-stream", [producer, rec](size_t, httplib::DataSink& sink) {
      ChunkWriter write = [&sink](const std::string& chunk) { return sink.write(chunk.data(), chunk.size()); };
      producer(rec, write);
      sink.done();
      return true;
    });
    return;
  }
  CannedResponse out = route->handler(rec);
  res.status = out.status;
  for (const auto& [name, value] : out.headers) res.set_header(name, value);
  res.set_content(out.body, out.content_type);
}

}  // namespace morvika::testing
