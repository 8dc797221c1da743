// The test host of the bridge: steering calls, the request log, the recording shell, the seeds, and its
// refusal to start anywhere but on this machine. The bridge runs as its own process in a temporary home.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <filesystem>

#include "bridge/host.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "support/test_signing_key.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bridge started through a shell that first tells its process id; it inherits the test's environment.
class HostBridge {
 public:
  explicit HostBridge(const fs::path& errors) {
    // The inner shell prints its own process id and then execs the bridge, which keeps that id, so
    // the number read back is the one to signal. The single quotes keep the shell that popen
    // starts from expanding `$$` itself. Standard output stays on the pipe for the two lines read
    // below, while standard error goes to the file, where a refused start can be read.
    std::string command =
        fmt::format("sh -c 'echo $$; exec \"{}\" --port 0 2>\"{}\"'", MORVIKA_BRIDGE_BIN, errors.string());
    out_ = popen(command.c_str(), "r");
    char line[128];
    if (out_ && std::fgets(line, sizeof line, out_)) pid_ = std::atoi(line);
    // This read blocks until the bridge prints its second line or closes its output, so the
    // constructor returns with the port known or the start over. With any other line, or none,
    // port_ stays 0, and that is how the tests recognise a start that was refused.
    if (out_ && std::fgets(line, sizeof line, out_)) {
      std::string_view l(line);
      constexpr std::string_view kPrefix = "listening on 127.0.0.1:";
      if (l.starts_with(kPrefix)) port_ = std::atoi(line + kPrefix.size());
    }
  }
  // A test may have called stop() already; out_ is null by then and this second call does nothing.
  ~HostBridge() { (void)stop(); }
  int port() const { return port_; }
  // SIGTERM when it still runs, then its exit code.
  int stop() {
    if (!out_) return -1;
    // A bridge that never listened gets no signal: it is ending by itself, and SIGTERM could hide
    // the exit code the refusal tests look for. pclose then waits for the end, so everything the
    // bridge wrote to its error file is there once stop() returns.
    if (port_ > 0 && pid_ > 0) kill(pid_, SIGTERM);
    int status = pclose(out_);
    out_ = nullptr;
    // A bridge that exits with 1 gives 1; one killed by a signal gives -1, the same as a bridge
    // stopped earlier. An expected 0 therefore also shows that SIGTERM was handled and led to a
    // normal exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  FILE* out_ = nullptr;
  int pid_ = 0;
  int port_ = 0;
};

class Host : public ::testing::Test {
 protected:
  // The envelope's value of a call that must succeed, or its error text prefixed with "err ".
  Json post(const std::string& path, const std::string& body = "{}") {
    auto r = client.Post(path, body, "application/json");
    if (!r) return "no answer";
    auto e = parse_json(r->body);
    // Steering calls that have nothing to tell answer 204, which becomes a null Json, so tests
    // compare them with Json(). Any other body that is not a JSON object comes back as a plain
    // string, which makes a failed comparison print it.
    if (!e || !e->is_object()) return r->status == 204 ? Json() : Json(r->body);
    // An object must be the envelope: when `ok` is not true, `error` has to be a string, or get
    // throws and the test ends there.
    return (*e)["ok"] == true ? (*e)["value"] : Json("err " + (*e)["error"].get<std::string>());
  }
  // No answer, a body that does not parse and an envelope without `value` all come out as null, so
  // a test that expects null here cannot tell them apart.
  Json get(const std::string& path) {
    auto r = client.Get(path);
    return r ? parse_json(r->body).value_or(Json())["value"] : Json();
  }
  Json invoke(const std::string& cmd, const std::string& args = "{}") { return post("/invoke/" + cmd, args); }

  // The order of these members matters. The home is set up before the bridge starts, because the
  // bridge inherits the environment at that moment, and the client needs the port the bridge
  // reported. Destruction runs backwards, so the bridge has stopped before its directories go.
  testing::TempHome home;
  testing::TempDir logs;
  HostBridge bridge{logs / "bridge.err"};
  httplib::Client client{"127.0.0.1", bridge.port()};
};

TEST_F(Host, FailsTheNextCallsThenRunsTheCommandAndLogsEveryCallInOrder) {
  ASSERT_GT(bridge.port(), 0);
  // With `times` 2 the first two calls get this error and the third reaches the command, which
  // answers false because this home has no configuration yet.
  EXPECT_EQ(post("/test-host/fail-next", R"({"command":"has_config","times":2,"error":"POS_ERR:X:deneme"})"), Json());
  EXPECT_EQ(invoke("has_config"), "err POS_ERR:X:deneme");
  EXPECT_EQ(invoke("has_config"), "err POS_ERR:X:deneme");
  EXPECT_EQ(invoke("has_config"), false);

  EXPECT_EQ(post("/test-host/answer-next", R"({"command":"pos_staff_list","value":[{"id":9}]})"), Json());
  // No cashier was seeded, so id 9 can come from nowhere but the prepared answer.
  EXPECT_EQ(invoke("pos_staff_list", R"({"includeInactive":true})"), Json::parse(R"([{"id":9}])"));
  EXPECT_EQ(invoke("plugin:app|version"), "0.9.2");

  Json log = get("/test-host/log");
  // Three has_config calls, one staff list and one version call make five; the fail-next and
  // answer-next posts are not logged. Index 2 is therefore the has_config call that ran unsteered.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0]["steered"], "fail");
  EXPECT_EQ(log[2]["steered"], nullptr);
  EXPECT_EQ(log[2]["answer"], Json::parse(R"({"ok":true,"value":false})"));
  EXPECT_EQ(log[3]["args"], Json::parse(R"({"includeInactive":true})"));
  EXPECT_EQ(log[4]["command"], "plugin:app|version");
  EXPECT_EQ(log[4]["window"], "main");
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i]["seq"], i + 1);

  // The assertion says no more than that an answer came; the next line checks that the log is an
  // empty array and not null.
  ASSERT_TRUE(client.Delete("/test-host/log"));
  EXPECT_EQ(get("/test-host/log"), Json::array());
  EXPECT_EQ(post("/test-host/fail-next", R"({"command":"has_config","times":0,"error":"x"})"),
            "err `times` 1 ya da daha buyuk olmali");
}

TEST_F(Host, ALostAnswerRunsTheCommandAndAnswersAnError) {
  // The home is new, so this cashier gets id 1, which the login below relies on.
  EXPECT_EQ(post("/test-host/seed/cashiers", R"([{"name":"Ayşe","pin":"4821","role":"yonetici"}])")[0]["name"], "Ayşe");
  EXPECT_EQ(post("/test-host/lose-answer", R"({"command":"pos_staff_login","error":"baglanti koptu"})"), Json());
  EXPECT_EQ(invoke("pos_staff_login", R"({"staffId":1,"pin":"4821"})"), "err baglanti koptu");
  // The login took place all the same.
  EXPECT_EQ(invoke("pos_staff_active")["name"], "Ayşe");
}

TEST_F(Host, AHeldAnswerWaitsForItsReleaseWhileTheCommandHasRun) {
  EXPECT_EQ(post("/test-host/seed/cashiers", R"([{"name":"Ayşe","pin":"4821","role":"yonetici"}])")[0]["name"], "Ayşe");
  EXPECT_EQ(post("/test-host/hold-next", R"({"command":"pos_staff_login"})"), Json());
  // The login blocks until its answer is released, so it runs on its own thread with its own
  // client. The fixture's client handles one request at a time and must stay free for the steering
  // calls that follow.
  auto login = std::async(std::launch::async, [this] {
    httplib::Client other("127.0.0.1", bridge.port());
    auto r = other.Post("/invoke/pos_staff_login", R"({"staffId":1,"pin":"4821"})", "application/json");
    return r ? parse_json(r->body).value_or(Json()) : Json();
  });
  // The login took place while its answer waits.
  EXPECT_EQ(post("/test-host/wait-held", R"({"command":"pos_staff_login"})"), 1);
  // The wait-held call above has to come first: without it this question could reach the bridge
  // before the login did.
  EXPECT_EQ(invoke("pos_staff_active")["name"], "Ayşe");
  // A slow machine cannot make this fail: the answer is held until the release below, however long
  // that takes.
  EXPECT_EQ(login.wait_for(50ms), std::future_status::timeout);
  // Fetches the log anew on each call, since the entry changes between the checks; null when no
  // login is logged.
  auto logged_login = [this] {
    for (const Json& call : get("/test-host/log"))
      if (call["command"] == "pos_staff_login") return call;
    return Json();
  };
  EXPECT_EQ(logged_login()["steered"], "hold");
  // The entry is written while the answer is still held and gets its `answer` after the release. A
  // missing entry would read as null here too, which is why `steered` is checked first.
  EXPECT_EQ(logged_login()["answer"], nullptr);

  // The result is how many held answers were let go: 1 here, and 0 further down when none is
  // waiting. It must come before login.get(), which waits for that answer.
  EXPECT_EQ(post("/test-host/release", R"({"command":"pos_staff_login"})"), 1);
  Json answered = login.get();
  EXPECT_EQ(answered["ok"], true);
  EXPECT_EQ(answered["value"]["name"], "Ayşe");
  EXPECT_EQ(logged_login()["answer"]["ok"], true);
  // Released with nothing held, and a release that comes before the answer lets it through on arrival.
  EXPECT_EQ(post("/test-host/release", R"({"command":"pos_staff_login"})"), 0);
  EXPECT_EQ(post("/test-host/hold-next", R"({"command":"pos_pin_required"})"), Json());
  // Dropping the rules cancels the hold just set. Otherwise the next invoke, made on the fixture's
  // own client, would be held with nobody to release it.
  ASSERT_TRUE(client.Delete("/test-host/rules"));
  EXPECT_EQ(invoke("pos_pin_required"), true);
  EXPECT_EQ(post("/test-host/release", "{}"), "err `command` gerekli");
}

TEST_F(Host, TheRecordingShellAnswersDialogsAutostartProcessAndWindows) {
  EXPECT_EQ(post("/test-host/dialog/next", R"({"answer":"/tmp/stok.csv"})"), Json());
  const std::string open = R"({"options":{"title":"Stok","filters":[{"name":"CSV","extensions":["csv"]}]}})";
  EXPECT_EQ(invoke("plugin:dialog|open", open), "/tmp/stok.csv");
  // One answer was queued and the first dialog used it up; a dialog with none left answers null,
  // as a cancelled one does.
  EXPECT_EQ(invoke("plugin:dialog|open", open), nullptr);

  // The path has spaces, letters outside ASCII and a percent sign, the cases an Exec line must
  // handle: the path goes in quotes, and `%100` has to be written `%%100` because a single percent
  // sign starts a field code in a desktop entry.
  fs::path program = home.home() / "Program Dosyaları" / "%100 morvika";
  EXPECT_EQ(post("/test-host/autostart/program", to_text(Json{{"path", program.string()}})), Json());
  EXPECT_EQ(invoke("plugin:autostart|enable"), nullptr);
  EXPECT_EQ(invoke("plugin:autostart|is_enabled"), true);
  std::string entry = testing::read_text(home.home() / ".config" / "autostart" / "zelvano-morvika.desktop");
  EXPECT_NE(entry.find(fmt::format("Exec=\"{}/Program Dosyaları/%%100 morvika\"\n", home.home().string())),
            std::string::npos)
      << entry;
  EXPECT_EQ(invoke("plugin:autostart|disable"), nullptr);
  EXPECT_EQ(invoke("plugin:autostart|is_enabled"), false);

  // The restart is recorded and not carried out, so the same bridge goes on answering the calls
  // below.
  EXPECT_EQ(invoke("plugin:process|restart"), nullptr);
  EXPECT_EQ(invoke("plugin:window|set_fullscreen", R"({"value":false})"), nullptr);
  EXPECT_EQ(invoke("close_splashscreen"), nullptr);
  EXPECT_EQ(invoke("plugin:updater|check"), nullptr);
  // The same kind of command sent from the splash window is refused. It leaves no trace either:
  // the `process` list checked below holds the restart alone.
  EXPECT_EQ(post("/test-host/invoke-as/splashscreen/plugin:process|exit"),
            "err Command plugin:process|exit not allowed by ACL");
  EXPECT_EQ(invoke("plugin:opener|open_url", R"({"url":"https://wa.me/?text=G%C3%BCn"})"), nullptr);
  EXPECT_EQ(invoke("open_config_folder"), nullptr);

  Json shell = get("/test-host/shell");
  EXPECT_EQ(shell["opener"], (Json{"https://wa.me/?text=G%C3%BCn", home.config_dir().string()}));
  EXPECT_EQ(shell["process"], Json::parse(R"(["restart"])"));
  EXPECT_EQ(shell["autostart"], Json::parse(R"(["enable","is_enabled","disable","is_enabled"])"));
  EXPECT_EQ(shell["windows"]["splashscreen"], nullptr);
  EXPECT_EQ(shell["windows"]["main"], Json::parse(R"({"fullscreen":false,"minimized":false,"visible":true})"));
  EXPECT_EQ(shell["dialogs"].size(), 2u);
  EXPECT_EQ(shell["dialogs"][0]["filters"], Json::parse(R"([{"extensions":["csv"],"name":"CSV"}])"));
}

TEST_F(Host, EachSeedIsWhatTheCommandReadingItAnswers) {
  EXPECT_EQ(invoke("has_config"), false);
  EXPECT_EQ(post("/test-host/seed/config", "{}"), Json());
  EXPECT_EQ(invoke("has_config"), true);

  // Seeds whose reading command comes later answer what the store now holds, as that command will read it.
  Json settings = post("/test-host/seed/settings", R"({"pos_mode":"masa","notify_minutes":9})");
  EXPECT_EQ(settings["pos_mode"], "masa");
  EXPECT_EQ(settings["notify_minutes"], 9);
  EXPECT_EQ(post("/test-host/seed/settings", R"({"yok":1})"), "err bilinmeyen ayar: yok");

  Json caps = post("/test-host/seed/capabilities", R"({"cap_stock":false})");
  EXPECT_EQ(caps["cap_stock"], false);
  // This capability was not in the seed, so a partial seed leaves the others at their value.
  EXPECT_EQ(caps["cap_reports"], true);

  post("/test-host/seed/cashiers", R"([{"name":"Ayşe","pin":"4821","role":"yonetici","can_void":false}])");
  Json staff = invoke("pos_staff_list", R"({"includeInactive":false})");
  ASSERT_EQ(staff.size(), 1u);
  EXPECT_EQ(staff[0]["can_void"], false);

  post("/test-host/seed/businesses", R"([{"name":"Bar","short_code":"BR"}])");
  // One business was seeded and two are listed, as the store already had one. Bar is thus the
  // second, which the conflict seed below names by `device_local_id` 2.
  EXPECT_EQ(invoke("pos_business_list", R"({"includeInactive":false})").size(), 2u);

  Json menu = post("/test-host/seed/menu", R"([{"name":"İçecekler","items":[{"name":"Ayran","price":40}]}])");
  ASSERT_EQ(menu["items"].size(), 1u) << menu;
  EXPECT_EQ(menu["items"][0]["category_id"], menu["categories"][0]["id"]);

  post("/test-host/seed/low_stock", R"({"name":"Un","unit":"kg","qty_on_hand":2,"low_threshold":5})");
  EXPECT_EQ(invoke("pos_stock_low")[0]["name"], "Un");

  post("/test-host/seed/day", R"({"opened_at":"2026-03-14T06:30:00Z","opening_float":500})");
  Json day = invoke("pos_day_current");
  EXPECT_EQ(day["opened_at"], "2026-03-14T06:30:00+00:00");
  EXPECT_EQ(day["opening_float"], 500.0);

  Json checks = post("/test-host/seed/checks", R"([{"table_id":3,"table_no":"3","opened_at":"2026-03-14T07:00:00Z"}])");
  Json check = invoke("pos_get_session", to_text(Json{{"sessionId", checks[0]}}));
  EXPECT_EQ(check["status"], "open");
  EXPECT_EQ(check["table_no"], "3");

  // An empty seed adds nothing and answers the current counts. They serve as the baseline, so the
  // check holds even if earlier steps left rows in the outbox: two new rows, one of them dead,
  // must raise `pending` by 2 and `dead` by 1.
  Json before = post("/test-host/seed/outbox", "[]");
  Json after = post("/test-host/seed/outbox", R"([{"operation":"order.create"},{"operation":"day.open","dead":true}])");
  // Unsent rows count dead ones too.
  EXPECT_EQ(after["pending"], before["pending"].get<int>() + 2);
  EXPECT_EQ(after["dead"], before["dead"].get<int>() + 1);

  EXPECT_EQ(post("/test-host/seed/print_failures", R"([{"kind":"receipt","error":"kagit bitti"}])"), 1);
  EXPECT_EQ(post("/test-host/seed/business_conflict", R"({"device_local_id":2})")[0]["name"], "Bar");
  EXPECT_EQ(invoke("pos_business_conflict_status").size(), 1u);

  // The login time belongs to the cashier who is logged in, so the seed is refused until the login
  // on the next line and accepted after it.
  EXPECT_EQ(post("/test-host/seed/login_since", R"({"at":"2026-03-14T06:30:00Z"})"), "err giris yapmis kasiyer yok");
  invoke("pos_staff_login", to_text(Json{{"staffId", staff[0]["id"]}, {"pin", "4821"}}));
  EXPECT_EQ(post("/test-host/seed/login_since", R"({"at":"2026-03-14T06:30:00Z"})"), "2026-03-14T06:30:00+00:00");

  Json accounts = post("/test-host/seed/ar_accounts",
                       R"([{"name":"Komşu Fırın","credit_limit":100,"debits":3,"debit_amount":2.5},)"
                       R"({"name":"İsmail Usta","card_payment":40}])");
  // Three debits of 2.5 make 7.5. The second account has a card payment of 40 and no debit, so its
  // balance is -40: money owed to the customer is negative.
  EXPECT_EQ(accounts[0]["balance"], 7.5);
  EXPECT_EQ(accounts[0]["credit_limit"], 100.0);
  EXPECT_EQ(accounts[1]["balance"], -40.0);
  Json statement = invoke("pos_ar_list_transactions",
                          to_text(Json{{"accountId", accounts[0]["local_id"]}, {"limit", 200}, {"offset", 0}}));
  // Each debit is a row of its own, not one row of 7.5.
  EXPECT_EQ(statement.size(), 3u);
}

TEST(HostStart, RefusesAHomeOrACloudOrUpdateAddressBeyondThisMachine) {
  const std::string endpoint(bridge::kUpdaterEndpointVariable), pubkey(bridge::kUpdaterPubkeyVariable),
      program(bridge::kUpdaterProgramVariable);
  // A usable key, so that the case naming it is refused because of its program. The last case
  // leaves the key out and expects the complaint about the key instead.
  const std::string key = testing::TestSigningKey().public_key_base64();
  struct Case {
    std::string config;
    std::vector<std::pair<std::string, std::string>> env;
    std::string error;
  } cases[] = {
      {R"({"api_base":"https://api.durnavi.com","printer":{"type":"dry_run"}})", {}, "test evinin bulut adresi"},
      {R"({"api_base":"http://127.0.0.1:9","printer":{"type":"network","address":"192.168.1.50"}})",
       {},
       "test evinde yalnizca deneme"},
      {R"({"api_base":"","printer":{"type":"usb"}})", {}, "test evinde yalnizca deneme"},
      {"", {{"MORVIKA_CLOUD_URL", "http://10.1.2.3:4100"}}, "MORVIKA_CLOUD_URL yalnizca bu makinedeki"},
      {"", {{endpoint, "https://updates.zelvano.example/f"}}, endpoint + " yalnizca bu makinedeki"},
      {"",
       {{endpoint, "http://127.0.0.1:9/f"}, {pubkey, key}, {program, MORVIKA_BRIDGE_BIN}},
       program + " test programinin tam yolu olmali"},
      {"", {{endpoint, "http://127.0.0.1:9/f"}, {program, "/yok/morvika"}}, pubkey + " okunamadi"},
  };
  for (const auto& c : cases) {
    testing::TempHome home;
    testing::TempDir logs;
    // An empty `config` means the home has no config.json, so the refusal must come from the
    // environment variables.
    if (!c.config.empty()) testing::write_text(home.config_dir() / "config.json", c.config);
    for (const auto& [name, value] : c.env) home.env().set(name, value);
    HostBridge bridge(logs / "bridge.err");
    EXPECT_EQ(bridge.port(), 0) << c.error;
    // The exit code is the bridge's own, as no signal is sent when the port is 0. Calling stop()
    // before the error file is read also ensures that the message has been written in full.
    EXPECT_EQ(bridge.stop(), 1) << c.error;
    EXPECT_NE(testing::read_text(logs / "bridge.err").find(c.error), std::string::npos) << c.error;
  }
}

TEST(HostStart, TellsThePageTheLoopbackCloudItWasStartedWith) {
  testing::TempHome home;
  testing::TempDir logs;
  // Given with a trailing slash, which the address told to the page below no longer has.
  home.env().set("MORVIKA_CLOUD_URL", "http://127.0.0.1:4100/");
  testing::write_text(home.config_dir() / "config.json",
                      R"({"api_base":"http://127.0.0.1:4100","printer":{"type":"network","address":"127.0.0.1"}})");
  HostBridge bridge(logs / "bridge.err");
  ASSERT_GT(bridge.port(), 0) << testing::read_text(logs / "bridge.err");
  httplib::Client client("127.0.0.1", bridge.port());
  auto r = client.Get("/cloud-server");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"url":"http://127.0.0.1:4100"})");
  EXPECT_EQ(bridge.stop(), 0);
}

// A test that names an update server and key gets the real updater: it finds the signed release there and
// puts it in place of the file the test named.
TEST(HostStart, UpdatesFromTheServerAndKeyATestNames) {
  testing::TempHome home;
  testing::TempDir logs;
  testing::FakeCloud cloud;
  testing::TestSigningKey key;
  const fs::path program = home.home() / "kurulu" / "morvika";
  // The old content differs from the release, so reading the file at the end shows whether it was
  // replaced.
  testing::write_text(program, "#!/bin/sh\necho eski\n");
  const std::string release = "#!/bin/sh\necho yeni\n";
  // The version is above the 0.9.2 the bridge reports, so there is something to install. The
  // signature is made over the exact bytes served at `/dosya`, with the key whose public half the
  // bridge is given; changing `release` after this point would break the match.
  Json feed = {{"version", "0.9.3"},
               {"notes", "Yeni rapor ekrani"},
               {"url", cloud.base_url() + "/dosya"},
               {"signature", base64_encode(key.sign(release))}};
  cloud.on("GET", "/guncelleme/0.9.2", testing::CannedResponse{200, to_text(feed)});
  cloud.on("GET", "/dosya", testing::CannedResponse{200, release, "application/octet-stream"});
  // The bridge fills in `{{current_version}}` with its own version, giving the `/guncelleme/0.9.2`
  // path set up above. When the version changes, that path has to change with it.
  home.env().set(std::string(bridge::kUpdaterEndpointVariable), cloud.base_url() + "/guncelleme/{{current_version}}");
  home.env().set(std::string(bridge::kUpdaterPubkeyVariable), key.public_key_base64());
  home.env().set(std::string(bridge::kUpdaterProgramVariable), program.string());

  HostBridge bridge(logs / "bridge.err");
  ASSERT_GT(bridge.port(), 0) << testing::read_text(logs / "bridge.err");
  httplib::Client client("127.0.0.1", bridge.port());
  auto invoke = [&](const std::string& cmd) {
    auto r = client.Post("/invoke/" + cmd, "{}", "application/json");
    return r ? r->body : "no answer";
  };
  // The whole body is compared as text, so field order counts too; `date` is null because the feed
  // has none.
  EXPECT_EQ(invoke("plugin:updater|check"),
            R"({"ok":true,"value":{"currentVersion":"0.9.2","version":"0.9.3","date":null,)"
            R"("notes":"Yeni rapor ekrani"}})");
  EXPECT_EQ(invoke("plugin:updater|download_and_install"), R"({"ok":true,"value":null})");
  EXPECT_EQ(testing::read_text(program), release);
  EXPECT_EQ(bridge.stop(), 0);
}

}  // namespace
}  // namespace morvika
