// The device token and the address it was granted for, through the test bridge: config.json, which the
// settings page's "Config Klasörü" opens to anybody at the desktop, edited to name another server on this
// machine. That server never receives the token; the till says in Turkish, on its status and in its log, that
// it must be paired again, and a pairing with that server gives it a token of its own.
#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <string>

#include "app/bridge_process.hpp"
#include "config/paths.hpp"
#include "fakes/fake_print_cloud.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

constexpr std::string_view kPairingNeeded = "Cihaz yeniden eşleştirilmeli: ";

class TokenAddress : public ::testing::Test {
 protected:
  Json invoke(const std::string& command, const Json& args = Json::object()) {
    httplib::Client client{"127.0.0.1", bridge->port()};
    auto r = client.Post(("/invoke/" + command).c_str(), args.dump(), "application/json");
    return r ? Json::parse(r->body) : Json{{"ok", false}, {"error", "no answer"}};
  }
  // Pairs the till with `cloud`, which grants `token` for its own address.
  void pair(testing::FakeCloud& cloud, const testing::FakePrintCloud& print, std::string_view token) {
    cloud.on(
        "POST", "/api/v1/device/authorize",
        testing::CannedResponse{200, R"({"deviceCode":"dc-1","userCode":"KL-42","verificationUri":"https://v",)"
                                     R"("verificationUriComplete":"https://v?k=KL-42","interval":5,"expiresIn":900})"});
    cloud.on("POST", "/api/v1/device/token",
             testing::CannedResponse{200, Json{{"deviceToken", token}, {"apiBase", print.base_url()}}.dump()});
    ASSERT_EQ(invoke("pos_device_login_start", {{"host", cloud.base_url()}, {"deviceName", nullptr}})["ok"], true);
    ASSERT_EQ(invoke("pos_device_login_poll")["value"]["status"], "done");
  }
  // config.json with its address replaced, as a text editor leaves it.
  void point_config_at(const std::string& from, const std::string& to) {
    std::string text = testing::read_text(config::config_file_path());
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
    testing::write_text(config::config_file_path(), text);
  }
  // Every request the server received that carries the token anywhere.
  static std::size_t carrying(const testing::FakeCloud& cloud, std::string_view token) {
    std::size_t n = 0;
    for (const auto& r : cloud.requests()) {
      bool in_headers = false;
      for (const auto& [name, value] : r.headers) in_headers = in_headers || value.find(token) != std::string::npos;
      if (in_headers || r.body.find(token) != std::string::npos || r.query.find(token) != std::string::npos) ++n;
    }
    return n;
  }

  testing::TempHome home;
  testing::FakeCloud restaurant;
  testing::FakePrintCloud restaurant_print{restaurant, "restoran-jetonu"};
  testing::FakeCloud other;
  testing::FakePrintCloud other_print{other, "diger-jeton"};
  std::optional<testing::BridgeProcess> bridge;
};

TEST_F(TokenAddress, AnotherServerNamedInConfigJsonNeverReceivesTheToken) {
  bridge.emplace();
  pair(restaurant, restaurant_print, "restoran-jetonu");
  restaurant_print.queue_job(61, "kitchen");
  EXPECT_EQ(restaurant_print.wait_for_acks(1).size(), 1u);
  bridge.reset();

  point_config_at(restaurant_print.base_url(), other.base_url());
  bridge.emplace();
  // The sync waits for the start's read of the configuration, then says why nothing was sent.
  Json synced = invoke("pos_sync_now");
  EXPECT_EQ(synced["ok"], false);
  const std::string why = synced.value("error", "");
  EXPECT_TRUE(why.starts_with(kPairingNeeded)) << why;
  EXPECT_NE(why.find("hiçbir kayıt gönderilmedi"), std::string::npos) << why;
  invoke("restart_agent");

  Json state = invoke("get_status")["value"]["state"];
  EXPECT_EQ(state["state"], "error");
  const std::string message = state.value("message", "");
  EXPECT_EQ(message, fmt::format("{}config.json başka bir sunucu adresi gösteriyor ({}); cihaz anahtarı yalnız "
                                 "eşleştirildiği adrese ({}) gönderilir — cihazı Ayarlar → Bağlantı → Yeniden "
                                 "eşleştir ile yeniden eşleştirin",
                                 kPairingNeeded, other.base_url(), restaurant_print.base_url()));
  const std::string logs = invoke("get_recent_logs", {{"limit", 500}})["value"].dump();
  EXPECT_NE(logs.find(message), std::string::npos) << logs;
  EXPECT_EQ(invoke("has_config")["value"], true);
  EXPECT_EQ(invoke("get_config")["value"]["api_base"], other.base_url());

  EXPECT_EQ(carrying(other, "restoran-jetonu"), 0u);
  EXPECT_EQ(other_print.fetches() + other_print.heartbeats() + other_print.refused(), 0u);
  for (const auto& r : other.requests()) EXPECT_EQ(r.header("Authorization"), "") << r.path;

  // Paired with that server, the till gets a token of its own for it, and the restaurant's never goes there.
  pair(other, other_print, "diger-jeton");
  EXPECT_EQ(invoke("get_status")["value"]["state"]["state"], "running");
  other_print.queue_job(62, "kitchen");
  EXPECT_EQ(other_print.wait_for_acks(1).size(), 1u);
  EXPECT_EQ(carrying(other, "restoran-jetonu"), 0u);
}

}  // namespace
}  // namespace morvika
