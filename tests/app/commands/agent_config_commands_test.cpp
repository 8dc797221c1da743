#include <gtest/gtest.h>

#include <future>

#include "app/commands/agent_config_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/store/meta.hpp"
#include "support/hostile_tokens.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLocked = "sunucu adresi (api_base) yalnız Zelvano Bağlan akışından değiştirilebilir";

Json new_config(std::string api_base) {
  return Json{{"newConfig", {{"api_base", std::move(api_base)}, {"printer", {{"type", "dry_run"}}}}}};
}

class ConfigCommands : public testing::AgentConfigFixture {
 protected:
  std::string file() { return testing::read_text(config::config_file_path()); }
  std::string save(std::string api_base) { return call("save_config", new_config(std::move(api_base))); }
};

TEST_F(ConfigCommands, GetConfigAnswersTheRunningConfigurationWithoutItsToken) {
  EXPECT_EQ(call("get_config"), "null");
  pair("https://bulut.example/");
  EXPECT_EQ(call("get_config"), R"({"api_base":"https://bulut.example","tenant_id":null,"target":"kitchen",)"
                                R"("printer":{"type":"dry_run","address":null,"port":9100,"vid":null,"pid":null},)"
                                R"("printers":[{"target":"kitchen","label":null,"is_default":true,)"
                                R"("config":{"type":"dry_run","address":null,"port":9100,"vid":null,"pid":null}}],)"
                                R"("poll_interval_ms":2000,"heartbeat_interval_ms":30000,"charset":"PC857","width":48,)"
                                R"("dry_run":false,"paused":false})");
}

TEST_F(ConfigCommands, APairedDeviceKeepsItsServerAddress) {
  pair("https://bulut.example");
  EXPECT_EQ(save(" https://bulut.example/ "), "null");
  std::string saved = file();
  EXPECT_EQ(save("https://baska.example"), "err " + std::string(kLocked));
  EXPECT_EQ(save("bulut.example"), "null");  // made https, so the same address
  EXPECT_EQ(file(), saved);
  EXPECT_EQ(save("   "), "null");
  EXPECT_EQ(Json::parse(file())["api_base"], "");
  EXPECT_EQ(ctx.agent->config()->api_base, "");
  EXPECT_EQ(call("has_config"), "true");  // the token stays paired
}

TEST_F(ConfigCommands, AStoredTokenIsHeldToTheStoredAddress) {
  struct Case {
    std::string name;
    bool token;
    std::optional<std::string> file;  // none: no config.json
    std::string address;
    bool saved;
  } cases[] = {
      {"token, no file", true, std::nullopt, "https://baska.example", false},
      {"token, unreadable file", true, "{bozuk", "https://bulut.example", false},
      {"token, file elsewhere", true, R"({"api_base":"https://bulut.example","printer":{"type":"dry_run"}})",
       "https://baska.example", false},
      {"token, same address", true, R"({"api_base":"https://bulut.example","printer":{"type":"dry_run"}})",
       "https://bulut.example/", true},
      {"token, empty address", true, std::nullopt, "", true},
      {"no token, no file", false, std::nullopt, "https://baska.example", true},
      {"no token, file elsewhere", false, R"({"api_base":"https://bulut.example","printer":{"type":"dry_run"}})",
       "https://baska.example", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent::agent_clear_config(*ctx.agent);  // no running configuration: only the stored pairing decides
    std::filesystem::remove(config::config_file_path());
    tokens->remove();
    if (c.token) tokens->store("cihaz-jetonu");
    if (c.file) testing::write_text(config::config_file_path(), *c.file);
    std::string before = c.file.value_or("");
    EXPECT_EQ(save(c.address), c.saved ? "null" : "err " + std::string(kLocked));
    if (!c.saved) {
      EXPECT_EQ(std::filesystem::exists(config::config_file_path()), c.file.has_value());
      if (c.file) {
        EXPECT_EQ(file(), before);
      }
      EXPECT_FALSE(ctx.agent->config().has_value());
    } else {
      EXPECT_EQ(ctx.agent->config()->api_base, config::normalize_api_base(c.address));
      EXPECT_EQ(ctx.agent->config()->device_token, c.token ? "cihaz-jetonu" : "");
    }
  }
}

// A token with a line break or a NUL in it, or a mebibyte long, is refused wherever it comes in. Stored (by
// another program) in the key store or the fallback file: the device stays paired, the token is never handed
// to the agent, and the status and a sync say that the key is invalid and why, after trying again too.
// Granted at pairing: nothing is paired, and the poll says why.
TEST_F(ConfigCommands, ATokenThatCouldNeverBeSentIsRefusedWhereverItComesIn) {
  enum class Source { key_store, file, grant };
  struct Case {
    Source source;
    const char* what;
    std::string words;  // before the reason
  } cases[] = {
      {Source::key_store, "key store", "anahtar deposundaki cihaz anahtarı geçersiz: "},
      {Source::file, "fallback file", "dosyadaki cihaz anahtarı geçersiz: "},
      {Source::grant, "pairing grant", "device/token: "},
  };
  testing::FakeCloud cloud;
  // Paired with the same cloud, so that any request made with the token would be heard.
  const std::string paired =
      fmt::format(R"({{"api_base":"{}","printer":{{"type":"dry_run"}}}})", cloud.base_url());
  ctx.device_login = std::make_shared<config::DeviceLoginSession>();
  for (const auto& refused : testing::refused_tokens()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} from the {}", refused.what, c.what));
      agent::agent_clear_config(*ctx.agent);
      ctx.agent->set_token_problem(std::nullopt);
      std::filesystem::remove(config::config_file_path());
      tokens->remove();
      const std::string reason = c.words + refused.reason;

      if (c.source == Source::grant) {
        cloud.on("POST", "/api/v1/device/authorize",
                 testing::CannedResponse{200, R"({"deviceCode":"dc-1","userCode":"KX-42","verificationUri":"https://v",)"
                                              R"("verificationUriComplete":"https://v?k=KX-42","interval":2,"expiresIn":600})"});
        cloud.on("POST", "/api/v1/device/token",
                 testing::CannedResponse{200, to_text(Json{{"deviceToken", refused.token}, {"apiBase", cloud.base_url()}})});
        ASSERT_TRUE(call("pos_device_login_start", Json{{"host", cloud.base_url()}}).starts_with("{"));
        EXPECT_EQ(call("pos_device_login_poll"), "err " + reason);
        EXPECT_EQ(call("has_config"), "false");
        EXPECT_FALSE(ctx.agent->config().has_value());
        EXPECT_FALSE(std::filesystem::exists(config::config_file_path()));
        EXPECT_EQ(tokens->load(config::KeyAccess::quiet).value(), std::nullopt);
        continue;
      }

      // Put where another program could have put it: the key store answers, or the file is all there is.
      if (c.source == Source::key_store) {
        secrets->open_error.reset();
      } else {
        secrets->open_error = "oturum D-Bus'i yok";
      }
      ASSERT_EQ(tokens->store(refused.token),
                c.source == Source::key_store ? config::TokenPlace::keyring : config::TokenPlace::fallback_file);
      testing::write_text(config::config_file_path(), paired);
      // What the start finds: the configuration without its token, and why in one message.
      auto loaded = config::load_config_and_token().value().value();
      EXPECT_EQ(loaded.config.device_token, "");
      ASSERT_TRUE(loaded.token_unreadable.has_value());
      EXPECT_EQ(loaded.token_unreadable->message(), reason);
      agent::agent_set_config(*ctx.agent, loaded.config);
      // Trying again reads the store anew and finds the same.
      EXPECT_EQ(call("restart_agent"), "null");
      EXPECT_EQ(call("has_config"), "true");
      EXPECT_EQ(ctx.agent->config()->device_token, "");
      Json state = Json::parse(call("get_status"))["state"];
      EXPECT_EQ(state["state"], "error");
      EXPECT_EQ(state["message"], "Cihaz anahtarı okunamadı: " + reason);
      EXPECT_EQ(error("pos_sync_now"),
                "Cihaz anahtarı okunamadı: " + reason + " — senkron yapılamadı, hiçbir kayıt gönderilmedi");
      EXPECT_EQ(value("pos_sync_state")["online"], false);
    }
  }
  // Nothing reached the cloud but the pairing's own requests.
  for (const auto& r : cloud.requests())
    EXPECT_TRUE(r.path == "/api/v1/device/authorize" || r.path == "/api/v1/device/token") << r.path;
}

TEST_F(ConfigCommands, TheRecordIsReadStrictlyAndStoredNormalised) {
  pair("https://bulut.example");
  EXPECT_EQ(call("save_config", Json{{"newConfig", {{"api_base", "https://bulut.example"}}}}),
            "err `save_config` komutunun `newConfig` değeri geçersiz: `printer` alanı eksik");
  EXPECT_EQ(
      call("save_config", Json{{"newConfig", {{"api_base", "x"}, {"printer", {{"type", "dry_run"}}}, {"width", 2.5}}}}),
      "err `save_config` komutunun `newConfig` değeri geçersiz: `width` alanı: tam sayı bekleniyordu, ondalık sayı "
      "2.5 geldi");
  EXPECT_EQ(call("save_config",
                 Json{{"newConfig", {{"api_base", "x"}, {"printer", {{"type", "dry_run"}}}, {"target", nullptr}}}}),
            "err `save_config` komutunun `newConfig` değeri geçersiz: `target` alanı: metin bekleniyordu, null geldi");

  Json args = new_config("https://bulut.example");
  args["newConfig"]["poll_interval_ms"] = 100;
  args["newConfig"]["printer"] = {{"type", "network"}, {"address", "127.0.0.1"}};
  ctx.agent->update_status([](agent::AgentStatus& s) { s.has_config = false; });
  ASSERT_EQ(call("save_config", args), "null");
  Json stored = Json::parse(file());
  EXPECT_EQ(stored["target"], "kitchen");
  EXPECT_EQ(stored["charset"], "PC857");
  EXPECT_EQ(stored["poll_interval_ms"], 500);
  EXPECT_EQ(stored["printers"],
            Json::parse(R"([{"target":"kitchen","label":null,"is_default":true,"config":{"type":"network",)"
                        R"("address":"127.0.0.1","port":9100,"vid":null,"pid":null}}])"));
  EXPECT_EQ(stored.find("device_token"), stored.end());
  config::Config running = ctx.agent->config().value();
  EXPECT_EQ(running.poll_interval_ms, 500u);
  EXPECT_EQ(running.device_token, "cihaz-jetonu");
  EXPECT_TRUE(ctx.agent->status().has_config);
  EXPECT_EQ(call("has_config"), "true");
}

TEST_F(ConfigCommands, ACashierIsRefusedBeforeAnythingIsComparedOrWritten) {
  pair("https://bulut.example");
  std::string saved = file();
  {
    auto db = lock();
    std::int64_t manager = testing::insert_staff_row(*db, "Mehmet", "yonetici", "x");
    std::int64_t cashier = testing::insert_staff_row(*db, "Ayşe", "kasiyer", "y");
    (void)manager;
    ASSERT_TRUE(pos::meta_set(*db, "active_staff_id", std::to_string(cashier)).has_value());
  }
  EXPECT_EQ(save("https://baska.example"), "err bu işlem için yönetici yetkisi gerekir");
  {
    auto db = lock();
    ASSERT_TRUE(pos::meta_set(*db, "active_staff_id", "").has_value());
  }
  EXPECT_EQ(save("https://bulut.example"), "err önce yönetici PIN'i ile giriş yapın");
  EXPECT_EQ(file(), saved);
}

}  // namespace
}  // namespace morvika::app

namespace morvika::app {
namespace {

// A paired device started while its keyring was locked: it stays paired, its status says the key could not
// be read, and "try again" (the restart) may now ask the keyring to unlock; once it opens, the token is
// picked up and sync goes on with it.
class LockedKeyring : public testing::AgentConfigFixture {
 protected:
  LockedKeyring() {
    secrets->open_error.reset();
    secrets->value = "kilitli-jeton";
    secrets->locked = true;
    testing::write_text(config::config_file_path(),
                        R"({"api_base":"https://bulut.example","printer":{"type":"dry_run"}})");
    // What the start finds (agent_start): the configuration without its token, and why.
    auto loaded = config::load_config_and_token().value().value();
    agent::agent_set_config(*ctx.agent, loaded.config);
    ctx.agent->set_token_problem(loaded.token_unreadable.value().chain());
    ctx.sync_cycle = [synced = synced](db::SharedDb&, const config::Config& c) -> Status {
      synced->set_value(c.device_token);
      return {};
    };
  }
  // The status's state as "<state>" or "<state>: <message>".
  std::string state() {
    Json s = Json::parse(call("get_status"))["state"];
    return s.contains("message") ? fmt::format("{}: {}", s["state"].get<std::string>(), s["message"].get<std::string>())
                                 : s["state"].get<std::string>();
  }

  std::shared_ptr<std::promise<std::string>> synced = std::make_shared<std::promise<std::string>>();
};

TEST_F(LockedKeyring, TheKeyIsPickedUpWhenTheUserTriesAgain) {
  EXPECT_EQ(call("has_config"), "true");
  EXPECT_EQ(state(), "error: Cihaz anahtarı okunamadı: anahtarlık kilitli");
  EXPECT_EQ(secrets->unlocks, 0);

  EXPECT_EQ(call("restart_agent"), "null");
  EXPECT_EQ(secrets->unlocks, 1);  // asked, and the user did not unlock
  EXPECT_EQ(state(), "error: Cihaz anahtarı okunamadı: anahtarlığın kilidi açılmadı");
  EXPECT_EQ(ctx.agent->config()->device_token, "");

  secrets->unlock_succeeds = true;
  EXPECT_EQ(call("restart_agent"), "null");
  EXPECT_EQ(ctx.agent->config()->device_token, "kilitli-jeton");
  EXPECT_EQ(state(), "running");  // the agent's own state again, as its configuration set it
  auto sync = synced->get_future();
  ASSERT_EQ(sync.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(sync.get(), "kilitli-jeton");
}

// Saving the printers while the keyring cannot be read keeps the token the agent already holds.
TEST_F(LockedKeyring, SavingTheConfigurationKeepsTheRunningToken) {
  secrets->unlock_succeeds = true;
  ASSERT_EQ(call("restart_agent"), "null");
  secrets->locked = true;
  ASSERT_EQ(call("save_config", Json{{"newConfig", {{"api_base", "https://bulut.example"},
                                                    {"printer", {{"type", "dry_run"}}},
                                                    {"width", 32}}}}),
            "null");
  EXPECT_EQ(ctx.agent->config()->width, 32u);
  EXPECT_EQ(ctx.agent->config()->device_token, "kilitli-jeton");
}

}  // namespace
}  // namespace morvika::app
