// The test bridge as a separate process on a temporary home, driven over HTTP as the page drives it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "config/paths.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

extern char** environ;

namespace morvika {
namespace {

namespace fs = std::filesystem;

// What the page's convertFileSrc sends: the path as one encoded URL component.
std::string encode_component(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || std::string_view("-_.!~*'()").find(static_cast<char>(ch)) != std::string_view::npos) {
      out.push_back(static_cast<char>(ch));
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

class BridgeProcess {
 public:
  BridgeProcess() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {MORVIKA_BRIDGE_BIN, "--port", "0", nullptr};
    if (posix_spawn(&pid_, MORVIKA_BRIDGE_BIN, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The first line the bridge writes tells where it listens; reading it waits until it is ready.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    constexpr std::string_view kPrefix = "listening on 127.0.0.1:";
    if (!line.starts_with(kPrefix)) throw std::runtime_error("bridge did not start: " + line);
    port_ = std::stoi(line.substr(kPrefix.size()));
  }
  ~BridgeProcess() {
    if (pid_ > 0) stop();
  }

  int port() const { return port_; }

  // SIGTERM, then the exit status.
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class Bridge : public ::testing::Test {
 protected:
  std::string invoke(const std::string& command, const std::string& body = "") {
    auto r = client.Post(("/invoke/" + command).c_str(), body, "application/json");
    if (!r) return "no answer";
    return fmt::format("{} {}", r->status, r->body);
  }

  testing::TempHome home;
  BridgeProcess bridge;
  httplib::Client client{"127.0.0.1", bridge.port()};
};

TEST_F(Bridge, CommandsAnswerAsTheDispatcherAnswered) {
  struct Case {
    std::string command, body, answer;
  } cases[] = {
      {"updater_active", "", R"(200 {"ok":true,"value":true})"},
      {"has_config", "{}", R"(200 {"ok":true,"value":false})"},
      {"set_fullscreen", "{}",
       R"(200 {"ok":false,"error":"invalid args `on` for command `set_fullscreen`: command set_fullscreen missing required key on"})"},
      {"close_splashscreen", "", R"(200 {"ok":false,"error":"ana pencere bulunamadi"})"},
      {"Pos_list_tables%20", "", R"(200 {"ok":false,"error":"Command Pos_list_tables  not found"})"},
      {"plugin:app%7Cversion", "", R"(200 {"ok":true,"value":"0.9.2"})"},
      {"plugin:window%7Cset_title", "",
       R"(200 {"ok":false,"error":"Command plugin:window|set_title not allowed by ACL"})"},
      {"has_config", "{bozuk", ""},
  };
  for (const auto& c : cases) {
    std::string got = invoke(c.command, c.body);
    if (c.answer.empty()) {
      EXPECT_TRUE(got.starts_with(R"(400 {"ok":false,"error":"istek govdesi JSON degil: )")) << got;
    } else {
      EXPECT_EQ(got, c.answer) << c.command;
    }
  }
  auto bytes = client.Post("/invoke/set_fullscreen", std::string("\x89PNG", 4), "application/octet-stream");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(
      bytes->body,
      R"({"ok":false,"error":"invalid args `on` for command `set_fullscreen`: command set_fullscreen expected a value for key on but the IPC call used a bytes payload"})");
  // It started as the program does: the store is open in the home it was given.
  EXPECT_TRUE(fs::is_regular_file(home.config_dir() / "durnavi_pos.db"));
}

TEST_F(Bridge, MenuEditsAnswerAsThePageExpects) {
  EXPECT_EQ(invoke("pos_menu_create_category", R"({"input":{"name":" Çorba ","station":"mutfak"}})"),
            R"(200 {"ok":true,"value":{"id":1,"name":"Çorba","station":"mutfak","sort_order":0,"is_active":true}})");
  EXPECT_EQ(invoke("pos_menu_create_item", R"({"input":{"name":"Mercimek","price":-1}})"),
            R"(200 {"ok":false,"error":"fiyat negatif olamaz"})");
  EXPECT_EQ(invoke("pos_menu_image_path", R"({"id":1})"), R"(200 {"ok":true,"value":null})");
  EXPECT_EQ(invoke("pos_menu_images_warm", R"({"ids":[]})"), R"(200 {"ok":true,"value":null})");
}

TEST_F(Bridge, EventsStreamAsServerSentEvents) {
  std::promise<void> connected;
  std::string received;
  std::thread reader([&] {
    httplib::Client stream("127.0.0.1", bridge.port());
    bool announced = false;
    stream.Get("/events", [&](const char* data, std::size_t size) {
      received.append(data, size);
      if (!announced && received.find(": connected\n\n") != std::string::npos) {
        announced = true;
        connected.set_value();
      }
      return received.find("\n\n", received.find("event: ")) == std::string::npos;
    });
  });
  connected.get_future().wait();
  auto r =
      client.Post("/emit/agent:job-failed", R"({"id":9007199254740993,"error":"kağıt bitti"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  reader.join();
  EXPECT_NE(received.find("event: agent:job-failed\ndata: {\"error\":\"kağıt bitti\",\"id\":9007199254740993}\n\n"),
            std::string::npos)
      << received;
  auto bad = client.Post("/emit/bad name", "{}", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(Bridge, ServesTheInterfaceWithItsPolicyAndProductImagesInScope) {
  auto page = client.Get("/pos/rapor");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  std::string policy = page->get_header_value("Content-Security-Policy");
  auto at = policy.find("'nonce-");
  ASSERT_NE(at, std::string::npos) << policy;
  std::string nonce = policy.substr(at + 7, 32);
  EXPECT_NE(page->body.find("nonce=\"" + nonce + "\""), std::string::npos);
  EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos);

  auto version = client.Get("/_app/version.json");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  EXPECT_FALSE(version->has_header("Content-Security-Policy"));
  EXPECT_TRUE(parse_json(version->body).value().at("version").is_string());

  fs::path images = config::product_image_dir().value();
  testing::write_text(images / "kofte.jpg", "JPEG");
  testing::write_text(home.home() / "gizli.txt", "gizli");
  std::string encoded = encode_component((images / "kofte.jpg").string());
  auto image = client.Get(("/asset/" + encoded).c_str());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->status, 200);
  EXPECT_EQ(image->body, "JPEG");
  auto outside =
      client.Get(("/asset/" + encode_component((images / ".." / ".." / ".." / "gizli.txt").string())).c_str());
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 403);
}

TEST_F(Bridge, BusinessAndCartCommandsAnswerByName) {
  EXPECT_EQ(invoke("pos_business_is_multi"), R"(200 {"ok":true,"value":false})");
  std::string made = invoke("pos_business_create", R"({"name":" Bar ","shortCode":"B","color":"#123456"})");
  EXPECT_TRUE(made.starts_with(R"(200 {"ok":true,"value":{"id":2,"name":"Bar","short_code":"B","color":"#123456",)"
                               R"("is_active":true,"sort_order":1,"server_id":null,"uid":")"))
      << made;
  EXPECT_EQ(invoke("pos_business_is_multi"), R"(200 {"ok":true,"value":true})");
  EXPECT_EQ(invoke("pos_business_set_printer", R"({"id":99})"), R"(200 {"ok":false,"error":"işletme bulunamadı: 99"})");
  EXPECT_EQ(invoke("pos_cart_park", R"({"mode":"counter","linesJson":"[]"})"),
            R"(200 {"ok":false,"error":"boş sepet park edilemez"})");
  EXPECT_EQ(invoke("pos_business_conflict_status"), R"(200 {"ok":true,"value":[]})");
}

TEST_F(Bridge, CustomerAccountsAnswerThroughTheBridge) {
  std::string created = invoke("pos_ar_create_account", R"({"input":{"name":" Ayşe ","phone":"  "}})");
  EXPECT_TRUE(created.starts_with(R"(200 {"ok":true,"value":{"local_id":1,"uid":")")) << created;
  EXPECT_NE(created.find(R"("name":"Ayşe","phone":null,"balance":0.0,"note":null,)"), std::string::npos) << created;
  EXPECT_EQ(invoke("pos_ar_would_exceed_limit", R"({"accountId":1,"charge":5})"), R"(200 {"ok":true,"value":false})");
  EXPECT_EQ(invoke("pos_ar_record_debit", R"({"accountId":1,"amount":5})"),
            R"(200 {"ok":false,"error":"manuel borç için gerekçe (not) zorunludur"})");
  EXPECT_EQ(invoke("pos_campaign_quote", R"({"items":[{"name":"Çay","qty":2,"unit_price":10}]})"),
            R"(200 {"ok":true,"value":null})");
}

TEST_F(Bridge, BusinessReportsAnswerByName) {
  EXPECT_EQ(invoke("pos_business_breakdown", "{}"), R"(200 {"ok":true,"value":[]})");
  EXPECT_EQ(invoke("pos_business_settlement", R"({"day":"2025-03-10","to":null})"), R"(200 {"ok":true,"value":[]})");
  EXPECT_EQ(invoke("pos_business_settlement", R"({"from":1})"),
            R"(200 {"ok":false,"error":"invalid args `from` for command `pos_business_settlement`: invalid type: )"
            R"(integer `1`, expected a string"})");
}

// A fresh connection to the bridge with `request` written on it, or -1.
int send_raw(int port, std::string_view request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval bound{30, 0};  // not a timing check: a starved server would otherwise never answer
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A raw connection asking for the event stream; answers the status line of the reply ("" when none came
// within the failure bound).
class RawStream {
 public:
  explicit RawStream(int port) : fd_(send_raw(port, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
    if (fd_ < 0) return;
    char c;
    while (!status_.ends_with("\r\n") && ::recv(fd_, &c, 1, 0) == 1) status_.push_back(c);
  }
  ~RawStream() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawStream(const RawStream&) = delete;
  RawStream& operator=(const RawStream&) = delete;
  const std::string& status() const { return status_; }

 private:
  int fd_;
  std::string status_;
};

TEST_F(Bridge, EventStreamsCannotTakeTheThreadsCommandsNeed) {
  std::vector<std::unique_ptr<RawStream>> streams;
  std::map<std::string, int> statuses;
  for (int i = 0; i < 40; ++i) {
    streams.push_back(std::make_unique<RawStream>(bridge.port()));
    ++statuses[streams.back()->status()];
  }
  EXPECT_EQ(statuses,
            (std::map<std::string, int>{{"HTTP/1.1 200 OK\r\n", 16}, {"HTTP/1.1 503 Service Unavailable\r\n", 24}}));
  // With every stream it allows still open, a command is answered.
  EXPECT_EQ(invoke("updater_active"), R"(200 {"ok":true,"value":true})");
}

// One request exactly as written; answers the reply with the body its Content-Length gives, or what came
// before the connection ended.
std::string raw_exchange(int port, std::string_view request) {
  int fd = send_raw(port, request);
  std::string reply;
  char buffer[4096];
  while (fd >= 0) {
    auto head_end = reply.find("\r\n\r\n");
    auto length_at = reply.find("Content-Length: ");
    if (head_end != std::string::npos && length_at < head_end &&
        reply.size() >= head_end + 4 + std::stoul(reply.substr(length_at + 16)))
      break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  return reply;
}

TEST_F(Bridge, RefusedRequestsAnswerTheEnvelope) {
  // Neither a length nor chunks: no body at all, on a connection kept alive.
  std::string no_body = raw_exchange(bridge.port(), "POST /invoke/has_config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(no_body.starts_with("HTTP/1.1 400 ")) << no_body;
  EXPECT_TRUE(
      no_body.ends_with("\r\n\r\n"
                        R"({"ok":false,"error":"istek govdesi yok: Content-Length ya da parcali gonderim gerekli"})"))
      << no_body;
  auto unknown = client.Post("/bilinmeyen", "{}", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(fmt::format("{} {}", unknown->status, unknown->body),
            R"(404 {"ok":false,"error":"istek reddedildi: HTTP 404"})");
}

// The length of the listen queue of the loopback TCP socket listening on `port`, as the kernel reports it
// (its socket diagnostics: a listening socket's write queue is its backlog); -1 when none is found.
int listen_backlog(int port) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = 1u << TCP_LISTEN;
  int backlog = -1;
  bool done = ::send(fd, &ask, sizeof ask, 0) < 0;
  alignas(nlmsghdr) char buffer[16384];
  while (!done) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      auto* socket = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
      if (ntohs(socket->id.idiag_sport) == port) backlog = static_cast<int>(socket->idiag_wqueue);
    }
  }
  ::close(fd);
  return backlog;
}

TEST_F(Bridge, QueuesUpTo128PendingConnections) {
  EXPECT_EQ(listen_backlog(bridge.port()), 128);
}

// The bridge starts as the program does (umask 077, explicit modes): after a fresh start, a backup, a
// restore applied at the next start and the logs of both runs, nothing in its home is readable by others.
TEST_F(Bridge, EverythingItWritesIsPrivateToTheUser) {
  std::string backup = parse_json(invoke("pos_backup_now").substr(4)).value()["value"]["path"].get<std::string>();
  std::string marker = invoke("pos_restore_backup", to_text(Json{{"path", backup}}));
  ASSERT_TRUE(marker.starts_with(R"(200 {"ok":true)")) << marker;
  bridge.stop();
  {
    BridgeProcess restarted;
    httplib::Client again{"127.0.0.1", restarted.port()};
    auto listed = again.Post("/invoke/pos_list_backups", "", "application/json");
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->body.starts_with(R"({"ok":true)")) << listed->body;
  }
  bool restored = false, logged = false;
  for (const auto& e : fs::directory_iterator(config::config_dir()))
    restored |= e.path().filename().string().starts_with("pre-restore-");
  for (const auto& e : fs::directory_iterator(config::logs_dir()))
    logged |= e.path().filename().string().starts_with("agent.log.");
  EXPECT_TRUE(restored);
  EXPECT_TRUE(logged);
  EXPECT_EQ(testing::entries_not_private(home.home()), std::vector<std::string>{});
}

TEST_F(Bridge, StockCommandsAnswerAsThePageCallsThem) {
  std::string created = invoke("pos_stock_create", R"({"input":{"name":"Un","unit":"kg","qty_on_hand":2.005}})");
  EXPECT_TRUE(created.starts_with(R"(200 {"ok":true,"value":{"local_id":1,"uid":")")) << created;
  EXPECT_NE(created.find(R"("name":"Un","unit":"kg","qty_on_hand":2.01,)"), std::string::npos) << created;
  testing::write_text(home.config_dir() / "stok.csv", "Ad,Miktar\nun,3\n");
  std::string path = (home.config_dir() / "stok.csv").string();
  EXPECT_EQ(invoke("pos_stock_import_preview", Json{{"path", path}}.dump()),
            R"(200 {"ok":true,"value":{"rows":[{"row_no":2,"action":"update",)"
            R"("resolved":"Güncelle 'un' | birim=adet miktar=3 min=-","raw":{"ad":"un","miktar":"3"}}],)"
            R"("errors":[],"totals":{"create":0,"update":1,"skip":0}}})");
  EXPECT_EQ(invoke("pos_stock_import_commit", Json{{"path", (home.home() / "stok.csv").string()}}.dump()),
            R"(200 {"ok":false,"error":"dosya bulunamadı: No such file or directory"})");
}

TEST_F(Bridge, TipAndStaffReportCommandsAnswerByName) {
  EXPECT_EQ(invoke("pos_set_session_tip", R"({"sessionId":3,"tip":-1})"),
            R"(200 {"ok":false,"error":"bahşiş negatif/geçersiz olamaz"})");
  EXPECT_EQ(invoke("pos_tip_report", R"({"fromDay":"2025-03-07"})"), R"(200 {"ok":true,"value":[]})");
  EXPECT_EQ(invoke("pos_distribute_tip_pool", R"({"mode":"esit"})"), R"(200 {"ok":true,"value":[]})");
  EXPECT_EQ(invoke("pos_apply_tip_distribution", R"({"mode":"esit","fromDay":"2025-03-07"})"),
            R"(200 {"ok":false,"error":"dagitilacak bahsis havuzu yok"})");
  EXPECT_EQ(invoke("pos_staff_sales", R"({"day":"2025-03-07"})"), R"(200 {"ok":true,"value":[]})");
  EXPECT_EQ(invoke("pos_staff_audit_report", R"({"fromDay":"x"})"),
            R"(200 {"ok":false,"error":"gecersiz gun anahtari: x: input contains invalid characters"})");
  EXPECT_EQ(invoke("pos_audit_log_list", R"({"limit":0})"), R"(200 {"ok":true,"value":[]})");
}

TEST_F(Bridge, EndsCleanlyOnSigterm) {
  EXPECT_EQ(invoke("updater_active"), R"(200 {"ok":true,"value":true})");
  int status = bridge.stop();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace morvika
