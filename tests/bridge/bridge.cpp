// The test bridge: the application without its window, on a loopback HTTP server, so that tests and the
// interface's end-to-end suite drive it exactly as the page does. It starts as the program does (the setup
// step, with the directories HOME and the XDG variables give) and serves:
//
//   POST /invoke/<command>   the body is the JSON argument object (empty: {}; JSON that is not an object is
//                            refused by the dispatcher, as from the window); an application/octet-stream
//                            body travels as raw bytes, as the window's bridge can carry them. Answers 200
//                            {"ok":true,"value":…} or {"ok":false,"error":"…"} exactly as the dispatcher
//                            answered; a body that is not JSON, or a request that carries no body at all
//                            (neither a length nor chunks), answers 400 with the same envelope.
//   GET  /events             the interface events as server-sent events (a ": connected" comment first); at
//                            most kMaxEventStreams at once, a further one answers 503 at once, so that
//                            streams can never take every thread and leave commands unanswered
//   POST /emit/<event>       test tooling: sends the JSON body as that interface event to every stream
//   GET  /asset/<path>       a cached product image, by the same rules as the window's asset scheme
//   GET  anything else       the embedded interface, with the same fallbacks and the same policy (here as the
//                            Content-Security-Policy header) as the window
//   /test-host/…, GET /cloud-server   the test host (bridge/host.hpp): the recording shell, steering of calls,
//                            the request log, seeds, and the cloud address MORVIKA_CLOUD_URL named
//
//   It refuses to start in a home whose configuration reaches beyond this machine (host_start.cpp), or with a
//   MORVIKA_CLOUD_URL that is not a loopback http address. The updater's commands find no update unless the
//   MORVIKA_TEST_UPDATER_* variables name a loopback update server, a test key and the file to replace.
//
//   any other refused request (an unknown path, a malformed request) answers its status with the envelope;
//   a request whose Origin is not the bridge's own (http://127.0.0.1:PORT or http://localhost:PORT) answers
//   403, and a body nested deeper than any request may (parse_request_json) answers 400
//
//   morvika-bridge --port N  (0: a free port) prints "listening on 127.0.0.1:PORT" once it accepts
//   connections, listens on 127.0.0.1 only, and exits cleanly on SIGTERM or SIGINT.
//   morvika-bridge --port N --clock T  the same with the process clock started at the RFC 3339 instant T and
//   running on from there, so that a test can stand at a chosen moment (late evening in UTC, say); the
//   computer's own zone is the TZ the bridge is started with.
//   With MORVIKA_TEST_RESTORE_KILL_AT naming a step of a restore put in place at start (record_written,
//   safety_copy_made, restored_file_written, sidecars_aside, renamed), the bridge kills itself with SIGKILL
//   there, as a power cut would stop the program, so that a test can start it again on what was left.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app_config/context.hpp"
#include "assets/local_asset.hpp"
#include "assets/serve.hpp"
#include "bridge/event_stream.hpp"
#include "bridge/host.hpp"
#include "cloud_server.hpp"
#include "config/paths.hpp"
#include "dispatch/registry.hpp"
#include "ipc.hpp"
#include "logging/logging.hpp"
#include "setup.hpp"
#include "util/clock.hpp"
#include "util/file.hpp"
#include "util/timestamp.hpp"

namespace {

using namespace morvika;
using namespace morvika::app;

constexpr const char* kJson = "application/json; charset=utf-8";
// Every connection holds one of the server's threads while it lasts, an event stream for its whole life:
// the streams get a bound well below the pool, and the rest of the pool is always left for commands.
constexpr std::size_t kServerThreads = 32;
constexpr std::size_t kMaxEventStreams = 16;

// A normal queue of pending connections: a burst of page loads must not be turned away. The library is a
// shared object built with a queue of 5, which no definition in this program reaches; listening again on
// the bound socket sets the length this server wants.
constexpr int kListenBacklog = 128;

class Server : public httplib::Server {
 public:
  bool set_listen_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
};

std::string refusal(std::string_view why) {
  return answer_envelope(std::unexpected(std::string(why)));
}

void usage() {
  std::fprintf(stderr, "usage: morvika-bridge --port N [--clock RFC3339-TIME]\n");
  std::exit(2);
}

struct Options {
  int port = 0;
  std::optional<SysTime> clock;
};

Options parse_options(int argc, char** argv) {
  if ((argc != 3 && argc != 5) || std::string_view(argv[1]) != "--port") usage();
  Options options;
  char* end = nullptr;
  long port = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || port < 0 || port > 65535) usage();
  options.port = static_cast<int>(port);
  if (argc == 5) {
    if (std::string_view(argv[3]) != "--clock") usage();
    auto start = parse_rfc3339(argv[4]);
    if (!start) usage();
    options.clock = *start;
  }
  return options;
}

// The restore hook MORVIKA_TEST_RESTORE_KILL_AT asks for; none without it.
pos::RestoreStepHook restore_kill_from_environment() {
  const char* named = std::getenv("MORVIKA_TEST_RESTORE_KILL_AT");
  if (named == nullptr || *named == '\0') return {};
  static constexpr std::pair<std::string_view, pos::RestoreStep> kSteps[] = {
      {"record_written", pos::RestoreStep::record_written},
      {"safety_copy_made", pos::RestoreStep::safety_copy_made},
      {"restored_file_written", pos::RestoreStep::restored_file_written},
      {"sidecars_aside", pos::RestoreStep::sidecars_aside},
      {"renamed", pos::RestoreStep::renamed},
  };
  for (const auto& [name, step] : kSteps) {
    if (name != named) continue;
    return [at = step](pos::RestoreStep reached) {
      if (reached == at) ::raise(SIGKILL);
    };
  }
  std::fprintf(stderr, "MORVIKA_TEST_RESTORE_KILL_AT: bilinmeyen adım %s\n", named);
  std::exit(2);
}

void send(httplib::Response& res, const AssetResponse& r) {
  res.status = r.status;
  if (!r.policy.empty()) res.set_header("Content-Security-Policy", r.policy);
  res.set_content(r.body, r.content_type);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  int port = options.port;
  // Before anything reads the time: the log's first line already carries the chosen moment.
  if (options.clock) set_clock(std::make_shared<OffsetClock>(*options.clock));
  // As the program itself: whatever the bridge creates in the home it is given is private to the user.
  restrict_new_file_modes();

  // Signals are taken by one thread with sigwait; every thread started from here on inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  log::LoggingOptions logging;
  logging.console = stderr;  // standard output carries only the "listening on" line
  auto log_guard = log::init_logging(std::move(logging));

  auto cloud_server = runtime_cloud_server();
  if (!cloud_server) {
    std::fprintf(stderr, "%s\n", cloud_server.error().chain().c_str());
    return 1;
  }
  if (auto home = bridge::ensure_loopback_only_home(); !home) {
    std::fprintf(stderr, "%s\n", home.error().chain().c_str());
    return 1;
  }

  auto context = generated_context();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().chain().c_str());
    return 1;
  }
  auto events = std::make_shared<bridge::EventStream>(kMaxEventStreams);
  auto updater = bridge::updater_from_environment(events);
  if (!updater) {
    std::fprintf(stderr, "%s\n", updater.error().chain().c_str());
    return 1;
  }
  AppContext ctx;
  SetupSteps steps = default_setup_steps();
  steps.restore_step = restore_kill_from_environment();
  if (auto s = run_setup(ctx, events, std::move(steps)); !s) {
    std::fprintf(stderr, "Failed to setup app: %s\n", s.error().chain().c_str());
    return 1;
  }
  const CommandTable table = build_command_table();
  bridge::TestHost host(ctx, table, context->acl, *cloud_server);
  host.install_services(std::move(*updater));

  Server server;
  // Event streams and slow commands each hold a thread for as long as they last.
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // One request per connection, closed with its answer: a client reusing a kept-alive connection just as the
  // server closed it would see its request fail ("other side closed") on a busy machine. The wait for that
  // one request is the library's keep-alive time-out too: it must outlast a client that connects and then
  // waits its turn for the processor before it writes (a second was too short under a loaded test run);
  // stopping waits at most that long for a connection that never sends.
  server.set_keep_alive_max_count(1);
  server.set_keep_alive_timeout(10);

  // Only the bridge's own page may call it. A page from anywhere else that a browser on this machine opens
  // could otherwise post to /invoke without asking (a form, a plain fetch): a request carrying a foreign
  // Origin is refused before it is routed. Tools that send no Origin (tests, curl) are not browsers' pages.
  int bound = -1;
  server.set_pre_routing_handler([&bound](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Origin") || bridge::is_own_origin(req.get_header_value("Origin"), bound))
      return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content(refusal("istek reddedildi: yabanci kaynak (Origin)"), kJson);
    return httplib::Server::HandlerResponse::Handled;
  });

  // What the library refuses by itself it answers with an empty body: the page reads the envelope instead.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(refusal(fmt::format("istek reddedildi: HTTP {}", res.status)), kJson);
  });

  server.Post(R"(/invoke/(.*))", [&](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& read_body) {
    // Without a length and without chunks a request has no body; the library would wait for one until its
    // read time-out and then refuse it with an empty answer.
    if (!req.has_header("Content-Length") &&
        req.get_header_value("Transfer-Encoding").find("chunked") == std::string::npos) {
      res.status = 400;
      res.set_content(refusal("istek govdesi yok: Content-Length ya da parcali gonderim gerekli"), kJson);
      return;
    }
    std::string body;
    if (!read_body([&](const char* data, std::size_t size) {
          body.append(data, size);
          return true;
        })) {
      res.status = 400;
      res.set_content(refusal("istek govdesi okunamadi"), kJson);
      return;
    }
    CallArgs args = Json::object();
    if (req.get_header_value("Content-Type") == "application/octet-stream") {
      args = BytesPayload{std::vector<std::uint8_t>(body.begin(), body.end())};
    } else if (!body.empty()) {
      auto parsed = parse_request_json(body);
      if (!parsed) {
        res.status = 400;
        res.set_content(refusal("istek govdesi JSON degil: " + parsed.error().chain()), kJson);
        return;
      }
      args = std::move(*parsed);
    }
    auto [slot, answer] = answer_future();
    host.call(kMainWindow, req.matches[1].str(), std::move(args), std::move(slot));
    res.set_content(answer_envelope(answer.get()), kJson);
  });

  server.Post(R"(/emit/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    auto payload = parse_request_json(req.body.empty() ? "null" : req.body);
    res.status = payload && events->emit(req.matches[1].str(), to_text(*payload)) ? 204 : 400;
  });

  server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
    auto subscriber = events->subscribe();
    if (!subscriber) {
      res.status = 503;
      // Closed at once, so that the refusal does not hold a thread through the keep-alive wait either.
      res.set_header("Connection", "close");
      res.set_content("olay akisi siniri dolu", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [events, subscriber, first = true](std::size_t, httplib::DataSink& sink) mutable {
          if (first) {
            first = false;
            static constexpr std::string_view kHello = ": connected\n\n";
            return sink.write(kHello.data(), kHello.size());
          }
          auto framed = events->next(subscriber, std::chrono::seconds(15));
          if (events->closed()) {
            sink.done();
            return true;
          }
          // Nothing to send: a comment keeps the connection alive and shows whether the client is gone.
          std::string text = framed.value_or(": \n\n");
          return sink.write(text.data(), text.size());
        },
        [events, subscriber](bool) { events->unsubscribe(subscriber); });
  });

  server.Get(R"(/asset/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    // The raw target: the path's encoding is part of what the scope's rules look at.
    std::string_view target = req.target;
    target.remove_prefix(std::string_view("/asset/").size());
    target = target.substr(0, target.find('?'));
    const AppConfig& config = context->config;
    auto cache = config::app_cache_dir();
    std::optional<std::filesystem::path> scope;
    if (config.asset_protocol && cache && !config.asset_scope.empty()) scope = asset_scope_dir(config.asset_scope[0], *cache);
    if (!scope) return send(res, {403, "text/plain", "asset kapali", {}});
    send(res, serve_local_asset(*scope, target));
  });

  host.add_routes(server);

  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    send(res, serve_embedded(*context->assets, context->config.policy, req.path));
  });

  bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0 || !server.set_listen_backlog(kListenBacklog)) {
    std::fprintf(stderr, "127.0.0.1:%d dinlenemedi\n", port);
    return 1;
  }
  std::atomic<bool> listener_ended = false;
  std::thread listener([&] {
    server.listen_after_bind();
    listener_ended = true;
  });
  // The library's stop() does nothing before its accept loop runs, and a stop signal that came earlier would
  // leave the loop running for good: the bridge announces itself, and so takes signals, once it runs.
  while (!server.is_running() && !listener_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (listener_ended) {
    listener.join();
    std::fprintf(stderr, "127.0.0.1:%d dinlenemedi\n", port);
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d\n", bound);
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop_signals, &signal);
  // First: a sync still running, and its request to a cloud that may never answer, is abandoned, so that
  // the call waiting for it answers and its thread is free before the server waits for its threads.
  ctx.shutdown.request_stop();
  events->close();
  // A call whose answer a test still holds would keep its thread, and so the stop, waiting for ever.
  host.release_all();
  server.stop();
  listener.join();
  return 0;
}
