// The test bridge with the desktop's key store on a private bus: a store that never answers, a bus that
// never finishes its handshake, a locked keyring. The till starts, stays paired, tells the frame that the
// device key could not be read, never makes a call to the cloud without its token, and picks the token up
// when the user tries again once the keyring opens.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>

#include "app/bridge_events.hpp"
#include "app/bridge_process.hpp"
#include "config/paths.hpp"
#include "config/secret_store.hpp"
#include "fakes/fake_print_cloud.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

using testing::BridgeProcess;
using testing::SecretStandin;

constexpr std::string_view kKeyUnreadable = "Cihaz anahtarı okunamadı";

class BridgeKeyStore : public ::testing::Test {
 protected:
  // config.json of a device paired with the fake cloud; the token, if any, is where the test puts it.
  void paired_home() {
    testing::write_text(config::config_file_path(),
                        fmt::format(R"({{"api_base":"{}","printer":{{"type":"dry_run"}},"poll_interval_ms":500}})",
                                    print.base_url()));
  }
  void start(const std::string& bus_address) {
    home.env().set("DBUS_SESSION_BUS_ADDRESS", bus_address);
    bridge.emplace();
  }
  Json invoke(const std::string& command, const std::string& body = "{}") {
    httplib::Client client{"127.0.0.1", bridge->port()};
    auto r = client.Post(("/invoke/" + command).c_str(), body, "application/json");
    return r ? Json::parse(r->body) : Json("no answer");
  }
  // The agent's state as "running", or "error: " and why.
  static std::string state_of(const Json& status) {
    const Json& s = status["state"];
    return s.contains("message") ? fmt::format("{}: {}", s["state"].get<std::string>(), s["message"].get<std::string>())
                                 : s["state"].get<std::string>();
  }
  std::string state() { return state_of(invoke("get_status")["value"]); }
  // The state once the start has read what it could of the configuration and the key.
  std::string state_after_start() { return state_of(testing::status_after_start(bridge->port())); }

  // Starts a pairing with the fake cloud and polls it once; the poll's answer.
  Json pair() {
    cloud.on("POST", "/api/v1/device/authorize",
             testing::CannedResponse{200, R"({"deviceCode":"dc-1","userCode":"KL-42","verificationUri":"https://v",)"
                                          R"("verificationUriComplete":"https://v?k=KL-42","interval":5,"expiresIn":900})"});
    cloud.on("POST", "/api/v1/device/token",
             testing::CannedResponse{200, Json{{"deviceToken", kToken}, {"apiBase", print.base_url()}}.dump()});
    EXPECT_EQ(invoke("pos_device_login_start", Json{{"host", cloud.base_url()}, {"deviceName", nullptr}}.dump())["ok"],
              true);
    return invoke("pos_device_login_poll")["value"];
  }

  // How many requests reached the cloud's sync addresses.
  std::size_t sync_requests() {
    auto requests = cloud.requests();
    return static_cast<std::size_t>(
        std::ranges::count_if(requests, [](const auto& r) { return r.path.starts_with("/api/v1/pos/"); }));
  }

  static constexpr std::string_view kToken = "anahtarlik-jetonu";
  testing::TempHome home;
  testing::FakeCloud cloud;
  testing::FakePrintCloud print{cloud, std::string(kToken)};
  std::optional<BridgeProcess> bridge;
};

// A key store that takes the call and never answers, and a bus that never even finishes its handshake: the
// bridge listens while the store still has not answered, the device stays paired and the status says why
// nothing goes to the cloud.
TEST_F(BridgeKeyStore, AKeyStoreThatNeverAnswersHoldsUpNeitherTheStartNorTheFrame) {
  paired_home();
  SecretStandin silent_service({"--silent"});
  testing::SilentBusSocket silent_bus;
  for (const std::string& address : {silent_service.address(), silent_bus.address()}) {
    SCOPED_TRACE(address);
    start(address);
    // Asked while the start still waits for the store: the sync waits for the start's read, and then says
    // why nothing went (or, had the read outlasted the wait, that the sync is not ready yet); it never
    // answers as if it had synced.
    Json synced = invoke("pos_sync_now");
    EXPECT_EQ(synced["ok"], false) << synced.dump();
    const std::string why = synced.value("error", "");
    EXPECT_TRUE(why.starts_with(fmt::format("{}: ", kKeyUnreadable)) || why.starts_with("Senkron henüz hazır değil"))
        << why;
    EXPECT_EQ(invoke("pos_sync_state")["value"]["online"], false);
    EXPECT_EQ(invoke("has_config"), Json::parse(R"({"ok":true,"value":true})"));
    std::string status = state_after_start();
    // Whichever gives up first, the bound on the read or the bus handshake's own limit, the reason given is
    // that the store did not answer.
    EXPECT_TRUE(status.starts_with(fmt::format("error: {}: ", kKeyUnreadable))) << status;
    EXPECT_NE(status.find("anahtar deposu"), std::string::npos) << status;
    EXPECT_NE(status.find("yanıt ver"), std::string::npos) << status;
    EXPECT_EQ(invoke("get_status")["value"]["has_config"], true);
    EXPECT_EQ(print.fetches() + print.heartbeats() + print.refused(), 0u);
    EXPECT_EQ(sync_requests(), 0u);
    bridge.reset();
  }
  // The service saw the start's read and never answered it: the bridge listened all the same.
  auto calls = silent_service.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SearchItems"), calls.end());
}

// Pairing while the keyring is locked: the token goes to the encrypted file with the degraded-store
// notice, the answer says so, the keyring is never asked to unlock, and the agent runs on the new token.
TEST_F(BridgeKeyStore, PairingWithALockedKeyringKeepsTheTokenInTheFile) {
  SecretStandin locked({"--locked"});
  start(locked.address());
  EXPECT_EQ(state_after_start(), "stopped");
  Json granted = pair();
  EXPECT_EQ(granted["status"], "done");
  EXPECT_EQ(granted["keyStore"], "file");
  // Paired at run time, the agent runs at once: the status says so without a restart.
  EXPECT_EQ(state(), "running");

  EXPECT_EQ(invoke("has_config")["value"], true);
  EXPECT_TRUE(std::filesystem::exists(config::device_token_fallback_path()));
  std::string logs = invoke("get_recent_logs", R"({"limit":500})")["value"].dump();
  EXPECT_NE(logs.find("OS anahtar deposu (Secret Service/Credential Manager/Keychain) kullanılamıyor"),
            std::string::npos);
  EXPECT_NE(logs.find("keyring yazılamadı, dosya fallback: anahtarlık kilitli"), std::string::npos);
  auto calls = locked.calls();
  for (const char* asked : {"Unlock", "Prompt", "CreateItem"})
    EXPECT_EQ(std::find(calls.begin(), calls.end(), asked), calls.end()) << asked;

  print.queue_job(61, "kitchen");
  EXPECT_EQ(print.wait_for_acks(1), (std::vector<testing::PrintAck>{{61, R"({"result":"printed"})"}}));
  EXPECT_EQ(print.refused(), 0u);
}

// Pairing with the keyring open: the token goes there, no file is left, and the answer says where it went.
TEST_F(BridgeKeyStore, PairingWithAnOpenKeyringSaysTheTokenIsThere) {
  SecretStandin keyring;
  start(keyring.address());
  EXPECT_EQ(state_after_start(), "stopped");
  Json granted = pair();
  EXPECT_EQ(granted["keyStore"], "keyring");
  EXPECT_FALSE(std::filesystem::exists(config::device_token_fallback_path()));
  auto calls = keyring.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "CreateItem"), calls.end());
  EXPECT_EQ(state(), "running");
  EXPECT_EQ(granted.dump().find(kToken), std::string::npos);
}

// A key store that answers in a form of its own (GLib then speaks English): the frame is told why in
// Turkish; GLib's own words are in the log.
TEST_F(BridgeKeyStore, AKeyStoreThatAnswersOddlyIsExplainedInTurkish) {
  paired_home();
  SecretStandin odd({"--odd-replies", "--token", std::string(kToken)});
  start(odd.address());
  EXPECT_EQ(state_after_start(),
            fmt::format("error: {}: anahtar deposu beklenmeyen bir yanıt verdi", kKeyUnreadable));
  std::string logs = invoke("get_recent_logs", R"({"limit":500})")["value"].dump();
  EXPECT_NE(logs.find("keyring token okunamadı: anahtar deposu beklenmeyen bir yanıt verdi: Method"),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("SearchItems"), std::string::npos);
  EXPECT_EQ(print.fetches() + print.heartbeats() + print.refused(), 0u);
}

// A key store answering with a mebibyte of token (put there by another program): the till starts, stays
// paired and tells the frame that the key is invalid and why; it never reports running with a token no
// request could carry, and nothing goes to the cloud.
TEST_F(BridgeKeyStore, ATokenFarTooLongIsInvalidAndNeverSent) {
  paired_home();
  testing::write_text(home.home() / "stored-token", std::string(1 << 20, 'x'));
  SecretStandin keyring({"--token-file", (home.home() / "stored-token").string()});
  start(keyring.address());
  const std::string why =
      fmt::format("{}: anahtar deposundaki cihaz anahtarı geçersiz: cihaz jetonu çok uzun (1048576 bayt; en çok "
                  "4096 bayt olabilir)",
                  kKeyUnreadable);
  EXPECT_EQ(state_after_start(), "error: " + why);
  EXPECT_EQ(invoke("has_config")["value"], true);
  EXPECT_EQ(invoke("pos_sync_now"),
            (Json{{"ok", false}, {"error", why + " — senkron yapılamadı, hiçbir kayıt gönderilmedi"}}));
  EXPECT_EQ(invoke("pos_sync_state")["value"]["online"], false);
  EXPECT_EQ(print.fetches() + print.heartbeats() + print.refused(), 0u);
  EXPECT_EQ(sync_requests(), 0u);
}

// Started with the keyring locked: paired, waiting, and saying so. Trying again shows the keyring's own
// prompt (the user asked); dismissed, nothing changes. Once the keyring is open, trying again picks the
// token up and the agent prints with it.
TEST_F(BridgeKeyStore, TryingAgainOnceTheKeyringOpensPicksTheTokenUp) {
  paired_home();
  SecretStandin locked({"--locked", "--token", std::string(kToken), "--prompt", "dismiss"});
  start(locked.address());
  EXPECT_EQ(invoke("has_config")["value"], true);
  EXPECT_EQ(state_after_start(), fmt::format("error: {}: anahtarlık kilitli", kKeyUnreadable));
  auto calls = locked.calls();
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "Prompt"), calls.end());

  // A sync sends nothing without the key and says so; the status the pages read says so too.
  const std::string unsent =
      fmt::format("{}: anahtarlık kilitli — senkron yapılamadı, hiçbir kayıt gönderilmedi", kKeyUnreadable);
  EXPECT_EQ(invoke("pos_sync_now"), (Json{{"ok", false}, {"error", unsent}}));
  Json sync_state = invoke("pos_sync_state")["value"];
  EXPECT_EQ(sync_state["online"], false);
  EXPECT_EQ(sync_state["last_error"], unsent);
  EXPECT_EQ(sync_state["last_sync_at"], nullptr);
  EXPECT_EQ(sync_requests(), 0u);

  EXPECT_EQ(invoke("restart_agent"), Json::parse(R"({"ok":true,"value":null})"));
  calls = locked.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Prompt"), calls.end());
  EXPECT_EQ(state(), fmt::format("error: {}: anahtarlığın kilidi açılmadı", kKeyUnreadable));
  EXPECT_EQ(print.fetches() + print.refused(), 0u);

  locked.unlock();
  EXPECT_EQ(invoke("restart_agent"), Json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(state(), "running");
  print.queue_job(62, "kitchen");
  EXPECT_EQ(print.wait_for_acks(1), (std::vector<testing::PrintAck>{{62, R"({"result":"printed"})"}}));
  EXPECT_EQ(print.refused(), 0u);
}

}  // namespace
}  // namespace morvika
