/*
 * Runs the device login commands by name against a fake cloud and checks what each answer leaves
 * behind in the configuration, the token store, the local database and the agent. A test cans the
 * cloud's answer, calls the command and compares its text, where a failure begins with "err". The
 * login lives in the shared command context: a start opens it, polls use its device code, and a
 * cancel or a final answer closes it. So a start has to come before a poll that should reach the
 * cloud.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "app/commands/agent_config_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/tenant.hpp"
#include "support/hostile_tokens.hpp"
#include "support/log_capture.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

using testing::CannedResponse;

// The token in each answer built by grant(). Tests look for it in the running configuration and
// the token store, and check that it is absent from the log.
constexpr std::string_view kToken = "eslesme-jetonu-51c9";

// The cloud's answer to a start. Doubled braces are fmt's escape for a single one. The device code
// is a parameter so that a later poll's body shows which login it belongs to.
std::string authorization(std::string_view device_code) {
  return fmt::format(
      R"({{"deviceCode":"{}","userCode":"KX-42","verificationUri":"https://bulut.example/cihaz",)"
      R"("verificationUriComplete":"https://bulut.example/cihaz?kod=KX-42","interval":2,"expiresIn":600}})",
      device_code);
}

std::string grant(std::string tenant) {
  // The tenant is pasted in as raw JSON, not quoted, so a caller can pass null, 4.2 or a string
  // with its own quotes. The address ends in a slash, which the tests expect to be gone from the
  // configuration.
  return fmt::format(R"({{"deviceToken":"{}","apiBase":"{}/","tenantId":{},"target":"mutfak",)"
                     R"("capabilities":{{"reports":true,"discountVoid":true}}}})",
                     kToken, "https://bulut.example", tenant);
}

class DeviceLoginCommands : public testing::AgentConfigFixture {
 protected:
  // Start, poll and cancel find the login through the context, so the session object must be there
  // before the first command.
  DeviceLoginCommands() { ctx.device_login = std::make_shared<config::DeviceLoginSession>(); }

  std::string start(std::string device_code = "dc-1") {
    cloud.on("POST", "/api/v1/device/authorize", CannedResponse{200, authorization(device_code)});
    return call("pos_device_login_start", Json{{"host", cloud.base_url()}, {"deviceName", "Kasa 1"}});
  }
  // Sets the cloud's answer for the token request and polls once. The answer stays in place for
  // later polls until another replaces it.
  std::string poll(CannedResponse answer) {
    cloud.on("POST", "/api/v1/device/token", std::move(answer));
    return call("pos_device_login_poll");
  }
  // The body the cloud received last. At least one request must have been made, as back() on an
  // empty list is undefined.
  std::string last_body() { return cloud.requests().back().body; }
  // Queues one order as not yet sent, so that a wipe of the local data shows in pending(). A
  // failed ASSERT leaves this helper but not the test that called it.
  void unsent_sale() {
    auto db = lock();
    ASSERT_TRUE(pos::outbox_enqueue(*db, "order", 1, "order.create", "{}", "anahtar-1").has_value());
  }
  std::int64_t pending() {
    auto db = lock();
    return pos::outbox_count_pending(*db).value();
  }
  std::optional<std::int64_t> tenant() {
    auto db = lock();
    return pos::tenant_id_get(*db);
  }

  // gtest builds a new fixture for each test, so the list of requests starts empty and the tests
  // can count it exactly.
  testing::FakeCloud cloud;
};

TEST_F(DeviceLoginCommands, StartPollAndCancel) {
  EXPECT_EQ(call("pos_device_login_poll"), "err aktif cihaz-giriş oturumu yok");
  // The cloud's interval of 2 reaches the page as 3, while expiresIn passes through unchanged. The
  // device code is not in the answer.
  EXPECT_EQ(start(),
            R"({"userCode":"KX-42","verificationUri":"https://bulut.example/cihaz",)"
            R"("verificationUriComplete":"https://bulut.example/cihaz?kod=KX-42","interval":3,"expiresIn":600})");
  EXPECT_EQ(last_body(), R"({"deviceName":"Kasa 1"})");

  // A 400 with authorization_pending and a bare 429 both mean that the login is still waiting, so
  // neither is reported as an error.
  EXPECT_EQ(poll({400, R"({"error":"authorization_pending"})"}), R"({"status":"pending"})");
  EXPECT_EQ(last_body(), R"({"deviceCode":"dc-1"})");
  EXPECT_EQ(poll({429, ""}), R"({"status":"pending"})");
  // The body is not JSON and so names no error: the message falls back to "bilinmeyen hata" beside
  // the HTTP status.
  EXPECT_EQ(poll({500, "bozuk"}), "err device/token hatası (HTTP 500): bilinmeyen hata");

  // A second start replaces the code; a failed one keeps it.
  start("dc-2");
  cloud.on("POST", "/api/v1/device/authorize", CannedResponse{429, "{}"});
  EXPECT_EQ(call("pos_device_login_start", Json{{"host", cloud.base_url()}}),
            "err çok fazla deneme — biraz bekleyip tekrar deneyin");
  // No device name was given this time, so the request is an empty object and has no null field.
  EXPECT_EQ(last_body(), "{}");
  EXPECT_EQ(poll({400, R"({"error":"authorization_pending"})"}), R"({"status":"pending"})");
  EXPECT_EQ(last_body(), R"({"deviceCode":"dc-2"})");

  // The refusal comes with status 200: the error field decides, not the HTTP status. Denied and
  // expired both end the login, as the poll after each shows.
  EXPECT_EQ(poll({200, R"({"error":"access_denied"})"}), R"({"status":"denied"})");
  EXPECT_EQ(call("pos_device_login_poll"), "err aktif cihaz-giriş oturumu yok");
  start();
  EXPECT_EQ(poll({400, R"({"code":1,"error":"expired_token"})"}), R"({"status":"expired"})");
  EXPECT_EQ(call("pos_device_login_poll"), "err aktif cihaz-giriş oturumu yok");
  start();
  EXPECT_EQ(call("pos_device_login_cancel"), "null");
  EXPECT_EQ(call("pos_device_login_poll"), "err aktif cihaz-giriş oturumu yok");
  // Pending, denied, expired and cancelled logins have all been through here, and none of them may
  // write a configuration.
  EXPECT_FALSE(std::filesystem::exists(config::config_file_path()));
}

// The first sync does not wait for the periodic one: the grant starts it, on the configuration it brought.
// The first pairing of a device without one is open to whoever sets it up; a device paired meanwhile is
// re-paired only by a manager, also when the login was started before.
TEST_F(DeviceLoginCommands, AFirstPairingThatFindsTheDevicePairedMeanwhileWaitsForAManager) {
  testing::CheapPinHashing cheap;
  // Both members are created as kasiyer, yet the poll is expected to be refused with Ali logged in
  // and to succeed with Mert, the one created first.
  auto member = [&](const char* name, const char* pin) {
    return Json::parse(call("pos_staff_create", Json{{"name", name}, {"pin", pin}, {"role", "kasiyer"}}))["id"];
  };
  Json mert = member("Mert", "9999");
  call("pos_staff_login", Json{{"staffId", mert}, {"pin", "9999"}});
  Json ali = member("Ali", "1111");
  call("pos_staff_login", Json{{"staffId", ali}, {"pin", "1111"}});

  // The order matters: the login starts while the device has no configuration, and pair() gives it
  // one before the grant is fetched.
  start();
  pair("https://bulut.example");
  std::size_t asked = cloud.requests().size();
  cloud.on("POST", "/api/v1/device/token", CannedResponse{200, grant("7")});
  EXPECT_EQ(call("pos_device_login_poll"),
            "err POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");
  // The refusal comes before the cloud is asked, so the waiting grant is not used up. The same
  // login can then be finished once Mert is logged in.
  EXPECT_EQ(cloud.requests().size(), asked);
  EXPECT_EQ(ctx.agent->config()->device_token, "cihaz-jetonu");

  call("pos_staff_login", Json{{"staffId", mert}, {"pin", "9999"}});
  EXPECT_EQ(Json::parse(call("pos_device_login_poll"))["status"], "done");
}

TEST_F(DeviceLoginCommands, AGrantStartsTheFirstSync) {
  // The callback holds its own shared copies, since the sync may run on another thread and could
  // outlast the test body.
  auto synced = std::make_shared<std::promise<std::string>>();
  auto runs = std::make_shared<std::atomic<int>>(0);
  ctx.sync_cycle = [synced, runs](db::SharedDb&, const config::Config& c) -> Status {
    // One answer is kept: a later run (none is expected) must not throw on the pool.
    if (runs->fetch_add(1) == 0) synced->set_value(fmt::format("{} {}", c.api_base, c.device_token));
    return {};
  };
  start();
  EXPECT_EQ(poll({400, R"({"error":"authorization_pending"})"}), R"({"status":"pending"})");
  ASSERT_TRUE(Json::parse(poll({200, grant("42")})).contains("config"));
  auto first = synced->get_future();
  // The wait is bounded and asserted, so a sync that does not start fails the test; get() alone
  // would block forever.
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first.get(), fmt::format("https://bulut.example {}", kToken));
}

TEST_F(DeviceLoginCommands, TheFirstGrantPairsTheDeviceAndRestartsTheAgent) {
  testing::ScopedLogCapture log;
  ASSERT_FALSE(ctx.agent->config().has_value());
  unsent_sale();
  std::uint64_t generation = ctx.agent->restart_generation();

  start();
  // The tenant arrives as a string with blanks around it and must still be read as the number 42.
  // Capabilities the grant does not name come out false, and with no printers configured one
  // dry_run printer is made for the granted target.
  std::string done = poll({200, grant(R"(" 42 ")")});
  EXPECT_EQ(done, R"({"status":"done","config":{"api_base":"https://bulut.example","tenant_id":42,"target":"mutfak",)"
                  R"("printer":{"type":"dry_run","address":null,"port":9100,"vid":null,"pid":null},)"
                  R"("printers":[{"target":"mutfak","label":null,"is_default":true,)"
                  R"("config":{"type":"dry_run","address":null,"port":9100,"vid":null,"pid":null}}],)"
                  R"("poll_interval_ms":2000,"heartbeat_interval_ms":30000,"charset":"PC857","width":48,)"
                  R"("dry_run":false,"paused":false},"target":"mutfak",)"
                  R"("capabilities":{"reports":true,"stock":false,"menuEdit":false,"discountVoid":true},)"
                  R"("keyStore":"file","recoveryPending":false})");  // no secret store on this till: the encrypted file
  EXPECT_EQ(call("has_config"), "true");
  // Paired at run time, the agent runs at once.
  EXPECT_EQ(Json::parse(call("get_status"))["state"]["state"], "running");
  // Kept with the address it was granted for.
  EXPECT_EQ(tokens->load(config::KeyAccess::quiet).value(),
            config::bound_token_text({std::string(kToken), "https://bulut.example"}));
  config::Config running = ctx.agent->config().value();
  EXPECT_EQ(running.device_token, kToken);
  EXPECT_EQ(running.target, "mutfak");
  EXPECT_GT(ctx.agent->restart_generation(), generation);
  EXPECT_EQ(tenant(), 42);
  EXPECT_EQ(pending(), 1);  // the first pairing wipes nothing
  EXPECT_EQ(call("pos_device_login_poll"), "err aktif cihaz-giriş oturumu yok");
  for (const auto& e : log.events()) EXPECT_EQ(e.message.find(kToken), std::string::npos) << e.message;
}

// Settings → Bağlantı → "Yeniden eşleştir" on a working till: the kitchen keeps getting its tickets.
TEST_F(DeviceLoginCommands, PairingAgainKeepsThePrintersAndRestartsTheAgent) {
  // The values differ from what a first pairing gives, such as width 42 against 48, so a reset to
  // the defaults would show.
  config::Config before = default_agent_config();
  before.api_base = "https://eski.example";
  before.device_token = "eski-jeton";
  before.dry_run = false;
  before.width = 42;
  before.paused = true;
  before.printers = {{"bar", "Bar Yazıcısı", true, {"dryrun", std::nullopt, 9100, std::nullopt, std::nullopt}}};
  ctx.agent->replace_config(before);
  // The test print puts the printer into the cache. Without it, the check at the end that the
  // cache no longer holds "bar" would prove nothing.
  ASSERT_EQ(call("test_print_target", Json{{"target", "bar"}}), "null");
  ASSERT_TRUE(ctx.agent->printer_cache().holds("bar"));
  std::uint64_t generation = ctx.agent->restart_generation();
  secrets->open_error.reset();  // the desktop's secret store takes the token this time

  start();
  std::string done = poll({200, grant("42")});
  EXPECT_TRUE(done.ends_with(R"(,"keyStore":"keyring","recoveryPending":false})")) << done;
  // The pause the staff chose is kept with the printers.
  EXPECT_EQ(Json::parse(call("get_status"))["state"]["state"], "paused");
  EXPECT_TRUE(ctx.agent->control().paused());
  EXPECT_TRUE(done.starts_with(R"({"status":"done","config":{"api_base":"https://bulut.example","tenant_id":42,)"
                               R"("target":"mutfak",)"))
      << done;
  EXPECT_NE(done.find(R"("printers":[{"target":"bar","label":"Bar Yazıcısı","is_default":true,)"
                      R"("config":{"type":"dryrun","address":null,"port":9100,"vid":null,"pid":null}}],)"),
            std::string::npos)
      << done;
  // The configuration in use and the one loaded back from disk must agree: address, token and
  // target come from the grant, while printers, width and pause stay as they were.
  for (const config::Config& c : {ctx.agent->config().value(), config::load_config_file().value().value()}) {
    EXPECT_EQ(c.api_base, "https://bulut.example");
    EXPECT_EQ(c.device_token, kToken);
    EXPECT_EQ(c.target, "mutfak");
    EXPECT_EQ(c.printers, before.printers);
    EXPECT_EQ(c.width, 42u);
    EXPECT_TRUE(c.paused);
  }
  // The printers are built again from the configuration the agent now runs on.
  EXPECT_GT(ctx.agent->restart_generation(), generation);
  EXPECT_FALSE(ctx.agent->printer_cache().holds("bar"));
}

// A cloud that grants a token with a line break or a NUL in it pairs nothing: the poll says why, nothing is
// stored or handed to the agent, and the login stays open. The cloud only ever hears the login's own
// requests, none of them with a line of the token's.
TEST_F(DeviceLoginCommands, AGrantedTokenThatWouldBreakItsHeaderPairsNothing) {
  // With the store willing, zero writes below mean that the token was turned down before it got
  // there.
  secrets->open_error.reset();  // the desktop's secret store would take a token
  std::uint64_t generation = ctx.agent->restart_generation();
  start();
  // One login serves all the tokens. If a refused grant closed it, the next poll would answer that
  // no login is active.
  for (const auto& hostile : testing::hostile_tokens()) {
    SCOPED_TRACE(hostile.what);
    // Built through Json and not grant(), so control characters are escaped and the body stays
    // valid; the token has them again once parsed.
    std::string body =
        to_text(Json{{"deviceToken", hostile.token}, {"apiBase", cloud.base_url()}, {"tenantId", 42}});
    EXPECT_EQ(poll({200, body}), "err device/token: cihaz jetonu gecersiz karakter iceriyor");
  }
  EXPECT_EQ(call("has_config"), "false");
  EXPECT_FALSE(std::filesystem::exists(config::config_file_path()));
  EXPECT_EQ(secrets->sets, 0);
  EXPECT_EQ(tokens->load(config::KeyAccess::quiet).value(), std::nullopt);
  EXPECT_FALSE(ctx.agent->config().has_value());
  EXPECT_EQ(ctx.agent->restart_generation(), generation);
  EXPECT_EQ(tenant(), std::nullopt);
  auto requests = cloud.requests();
  // One request for the start and one for each poll: a refused token leads to no further call.
  EXPECT_EQ(requests.size(), 1u + testing::hostile_tokens().size());
  for (const auto& r : requests) {
    EXPECT_TRUE(r.path == "/api/v1/device/authorize" || r.path == "/api/v1/device/token") << r.path;
    EXPECT_EQ(r.header(std::string(testing::kInjectedHeader)), "");
  }

  // Still waiting for the grant: a sound one pairs the device.
  EXPECT_TRUE(poll({200, grant("42")}).starts_with(R"({"status":"done",)"));
  EXPECT_EQ(ctx.agent->config()->device_token, kToken);
}

TEST_F(DeviceLoginCommands, GrantsForTheSameAndAnotherTenant) {
  {
    auto db = lock();
    ASSERT_TRUE(pos::tenant_id_set(*db, 42).has_value());
    ASSERT_TRUE(pos::tenant_epoch_set(*db, 5).has_value());
  }
  unsent_sale();
  // The cases share one database and run in order. The first four must leave tenant 42 and its
  // unsent order in place; the last wipes them, so it has to stay last.
  struct Case {
    std::string name;
    std::string tenant;
    bool backups_blocked;
    std::optional<std::int64_t> stored;
    std::int64_t pending;
    std::size_t backups;
  } cases[] = {
      {"no tenant id", "null", false, 42, 1, 0},
      {"unreadable tenant id", "4.2", false, 42, 1, 0},
      {"same tenant", "42", false, 42, 1, 0},
      // No backup, no wipe: the sync's tenant guard decides later.
      {"another tenant, backup fails", "\"+7\"", true, 42, 1, 0},
      {"another tenant", "\"+7\"", false, 7, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedLogCapture log;
    // Also removes the plain file a blocked case put at this path, so the next case can create the
    // directory again.
    std::filesystem::remove_all(config::backups_dir());
    // A file where the backup directory belongs makes the backup fail. The pairing still answers
    // done, but tenant 42 and the unsent order stay.
    if (c.backups_blocked) testing::write_text(config::backups_dir(), "dosya, klasor degil");
    start();
    EXPECT_TRUE(poll({200, grant(c.tenant)}).starts_with(R"({"status":"done",)"));
    EXPECT_EQ(tenant(), c.stored);
    EXPECT_EQ(pending(), c.pending);
    std::size_t backups = 0;
    // The path may be absent or a plain file, and directory_iterator throws on both.
    if (std::filesystem::is_directory(config::backups_dir()))
      for (const auto& f : std::filesystem::directory_iterator(config::backups_dir()))
        backups += f.is_regular_file() && f.path().extension() == ".db";
    EXPECT_EQ(backups, c.backups);
    auto warned = log.messages(log::Level::warn);
    // Just the beginning is compared, as the reason for the failed backup follows it.
    bool refused = std::ranges::any_of(warned, [](const std::string& m) {
      return m.starts_with("cihaz farkli tenant'a eslesti (42 -> 7) ama yedek alinamadi, yerel veri silinmedi: ");
    });
    EXPECT_EQ(refused, c.backups_blocked);
    if (c.backups == 1) {
      EXPECT_EQ(log.count_containing("tenant degisimi oncesi yedek alindi: " + config::backups_dir().string()), 1u);
      EXPECT_EQ(log.count_containing("cihaz farkli tenant'a eslesti (42 -> 7): yerel POS verisi purge ediliyor"), 1u);
      EXPECT_EQ(log.count_containing("device-login: tenant değişti, yerel POS verisi temizlendi"), 1u);
      auto db = lock();
      // The epoch of 5 set at the top belonged to tenant 42 and must go with its data.
      EXPECT_EQ(pos::meta_get(*db, "tenant_epoch"), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace morvika::app
