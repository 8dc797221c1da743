/*
 * Exercises device pairing in two layers. The first tests pass literal statuses and bodies to
 * poll_device_token, then check how keep_device_settings merges a grant with the configuration
 * found on the device and how grant_tenant_id reads an id. The fixture tests send real HTTP
 * requests to a FakeCloud and look at both the answer and what was sent. Errors are compared as
 * whole chains in Turkish, so a change of wording or of the order of checks fails here.
 */
#include "config/device_login.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_cloud.hpp"
#include "support/hostile_tokens.hpp"

namespace morvika::config {
namespace {

using morvika::testing::CannedResponse;
using morvika::testing::FakeCloud;
using State = DeviceTokenPoll::State;

// Flattens a poll result into one string so that a table row can state any outcome: the state's
// name, or "err " and the full error chain. A granted result shows only "granted"; its contents
// need checks of their own.
std::string show(const Result<DeviceTokenPoll>& r) {
  if (!r) return "err " + r.error().chain();
  switch (r->state) {
    case State::pending: return "pending";
    case State::denied: return "denied";
    case State::expired: return "expired";
    case State::granted: return "granted";
  }
  // Reached only by a state outside the four above; no row expects it, so such a value fails the
  // comparison.
  return "?";
}

// The smallest grant, a token and a base address. One row appends " x" to it, which turns a valid
// grant into invalid JSON.
constexpr std::string_view kGrant = R"({"deviceToken":"gizli-jeton","apiBase":"https://bulut.example/"})";

// A known code wins over the status: access_denied is "denied" even with HTTP 200. A textual
// `code` is taken before `error`, while the numeric code 7 is passed over in favour of
// expired_token. Without a known code, 429 means "pending" whatever the body holds, and other
// failures give an error carrying the `error` text or "bilinmeyen hata". A line break in that text
// comes out as a backslash and an n, which is why that expectation is a raw string.
TEST(DeviceTokenAnswer, CodesDecideBeforeTheStatus) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string outcome;
  } cases[] = {
      {400, R"({"error":"authorization_pending"})", "pending"},
      {200, R"({"error":"access_denied"})", "denied"},
      {400, R"({"code":7,"error":"expired_token"})", "expired"},
      {500, R"({"code":"access_denied","error":"expired_token"})", "denied"},
      {429, "", "pending"},
      {429, R"({"error":"ne"})", "pending"},
      {400, R"({"code":"slow_down"})", "err device/token hatası (HTTP 400): bilinmeyen hata"},
      {400, R"({"code":"slow_down","error":"yavas\nol"})", R"(err device/token hatası (HTTP 400): yavas\nol)"},
      {500, "<html>sunucu hatasi</html>", "err device/token hatası (HTTP 500): bilinmeyen hata"},
      {200, std::string(kGrant), "granted"},
      // The parser's own account of what follows the grant is for the log.
      {200, std::string(kGrant) + " x", "err device/token onay cevabı çözümlenemedi: geçerli JSON değil"},
      {200, R"({"deviceToken":"a","deviceToken":"b","apiBase":"https://b"})",
       "err device/token onay cevabı çözümlenemedi: yanıt beklenen biçimde değil: `deviceToken` alanı iki kez "
       "verilmiş"},
      {200, R"({"deviceToken":" ","apiBase":" "})", "err device/token: deviceToken boş"},
      {200, R"({"deviceToken":"t","apiBase":" "})", "err device/token: apiBase boş"},
      {200, R"({"deviceToken":"t","apiBase":"https://b","capabilities":{"reports":null}})",
       "err device/token onay cevabı çözümlenemedi: yanıt beklenen biçimde değil: `capabilities` alanı: `reports` "
       "alanı: true ya da false bekleniyordu, null geldi"},
  };
  for (const auto& c : cases) {
    // Status and body are printed on failure because the rows have no names of their own. In the
    // row where token and address are both blank, the token is the one reported, so it is checked
    // first.
    EXPECT_EQ(show(poll_device_token(c.status, c.body)), c.outcome) << c.status << " " << c.body;
  }
}

// A granted token that would write header lines of its own, or that no request could carry, ends the grant
// there: nothing of it is used.
TEST(DeviceTokenAnswer, ATokenThatCouldNeverBeSentIsRefused) {
  for (const auto& refused : morvika::testing::refused_tokens()) {
    SCOPED_TRACE(refused.what);
    // Building the body through Json escapes line breaks and other control characters, so the
    // answer is valid JSON and the refusal comes from the token check, not from the parser.
    std::string body = to_text(Json{{"deviceToken", refused.token}, {"apiBase", "https://bulut.example"}});
    EXPECT_EQ(show(poll_device_token(200, body)), "err device/token: " + refused.reason);
  }
  // Blanks around a token are no part of it: the grant keeps it trimmed, as it is stored and sent.
  auto poll = poll_device_token(200, R"({"deviceToken":" \tgizli-jeton\r\n","apiBase":"https://bulut.example"})");
  // A failed ASSERT leaves the test here, before the next line would dereference a result that
  // holds no value.
  ASSERT_TRUE(poll.has_value()) << poll.error().chain();
  EXPECT_EQ(poll->config.device_token, "gizli-jeton");
}

// The fields are cleaned differently. The address loses its blanks and all trailing slashes, the
// tenant id is accepted as the text " 42 ", the target keeps its blanks, and the unknown field
// `ek` is ignored.
TEST(DeviceTokenAnswer, AGrantBuildsAFreshConfiguration) {
  auto poll =
      poll_device_token(200, R"({"deviceToken":"gizli-jeton","apiBase":" https://bulut.example/// ","tenantId":" 42 ",
               "target":"  bar  ","capabilities":{"stock":true,"menuEdit":false},"ek":1})");
  ASSERT_TRUE(poll.has_value()) << poll.error().chain();
  EXPECT_EQ(poll->target, "  bar  ");
  // The initialiser goes by position: `stock` is the second flag. The others are false whether
  // they were sent so, like `menuEdit`, or left out.
  EXPECT_EQ(poll->capabilities, (DeviceCapabilities{false, true, false, false}));
  const Config& c = poll->config;
  EXPECT_EQ(c.api_base, "https://bulut.example");
  EXPECT_EQ(c.tenant_id, 42);
  EXPECT_EQ(c.device_token, "gizli-jeton");
  // A grant says nothing of the printer, so the same dry_run default is expected twice: as the
  // single printer and inside the one entry named after the target.
  PrinterConfig dry{"dry_run", std::nullopt, 9100, std::nullopt, std::nullopt};
  EXPECT_EQ(c.printer, dry);
  EXPECT_EQ(c.printers, (std::vector<PrinterEntry>{{"  bar  ", std::nullopt, true, dry}}));
  EXPECT_EQ(c.poll_interval_ms, 2000u);
  EXPECT_EQ(c.heartbeat_interval_ms, 30000u);
  EXPECT_EQ(c.charset, "PC857");
  EXPECT_EQ(c.width, 48u);
  // The configuration's own dry_run flag is separate from the printer kind "dry_run": it stays
  // false although the default printer is of that kind.
  EXPECT_FALSE(c.dry_run || c.paused);

  // Without target and capabilities: "kitchen" and every flag off.
  for (const char* body : {R"({"deviceToken":"t","apiBase":"https://b","target":"   ","capabilities":null})",
                           R"({"deviceToken":"t","apiBase":"https://b"})"}) {
    auto plain = poll_device_token(200, body).value();
    // A target of blanks alone counts as missing, although one with text in it keeps its blanks,
    // as above.
    EXPECT_EQ(plain.target, "kitchen") << body;
    EXPECT_EQ(plain.config.printers.at(0).target, "kitchen");
    EXPECT_EQ(plain.capabilities, DeviceCapabilities{});
    // An absent tenant id stays empty; it does not become 0.
    EXPECT_FALSE(plain.config.tenant_id.has_value());
  }
}

// The merge takes address, tenant, token and target from the grant and the rest from the
// configuration found. The argument order matters: the grant comes first.
TEST(DeviceTokenAnswer, PairingAgainKeepsTheDeviceSettings) {
  Config granted =
      poll_device_token(
          200, R"({"deviceToken":"yeni-jeton","apiBase":"https://bulut.example","tenantId":7,"target":"cashier"})")
          .value()
          .config;
  // The values set below differ from what the grant builds, such as 1500 against 2000 for the poll
  // interval and 42 against 48 for the width, so one taken from the wrong side shows up.
  Config found;
  found.api_base = "https://eski.example";
  found.tenant_id = 3;
  found.device_token = "eski-jeton";
  found.target = "kitchen";
  found.printer = {"network", "192.168.1.50", 9100, std::nullopt, std::nullopt};
  found.printers = {{"kitchen", "Mutfak", true, {"network", "192.168.1.50", 9100, std::nullopt, std::nullopt}},
                    {"bar", std::nullopt, false, {"usb", std::nullopt, 9100, "0x04b8", "0x0202"}}};
  found.poll_interval_ms = 1500;
  found.heartbeat_interval_ms = 60000;
  found.width = 42;
  found.paused = true;

  Config kept = keep_device_settings(granted, found);
  // The cloud's part comes from the grant.
  EXPECT_EQ(kept.api_base, "https://bulut.example");
  EXPECT_EQ(kept.tenant_id, 7);
  EXPECT_EQ(kept.device_token, "yeni-jeton");
  EXPECT_EQ(kept.target, "cashier");
  // What was set up on the device stays.
  EXPECT_EQ(kept.printer, found.printer);
  // The entries are kept as they are, even though none of them is for the new target "cashier".
  EXPECT_EQ(kept.printers, found.printers);
  EXPECT_EQ(kept.poll_interval_ms, 1500u);
  EXPECT_EQ(kept.heartbeat_interval_ms, 60000u);
  EXPECT_EQ(kept.width, 42u);
  EXPECT_TRUE(kept.paused);
  EXPECT_FALSE(kept.dry_run);

  // A configuration without printer entries gets its one default entry for the grant's target.
  found.printers.clear();
  // The default entry is built around the printer found on the device, not the dry_run printer
  // that came with the grant.
  EXPECT_EQ(keep_device_settings(granted, found).printers,
            (std::vector<PrinterEntry>{{"cashier", std::nullopt, true, found.printer}}));
}

// An id may be a JSON integer or text holding one, with blanks around it or a leading plus. It
// must fit 64 signed bits: 9223372036854775807 is the last one taken, and one more gives no id.
// 4e1 is refused although it equals 40, because it is not written as an integer. An unusable value
// gives an empty id, not an error.
TEST(DeviceTokenAnswer, TenantIds) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> id;
  } cases[] = {
      {R"(" 42 ")", 42},
      {R"("+7")", 7},
      {R"("-")", std::nullopt},
      {"4.2", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"-3", -3},
      {R"("")", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"id":1})", std::nullopt},
      {"4e1", std::nullopt},
      {R"("1.0")", std::nullopt},
  };
  // The values are JSON source: the rows with inner quotes are parsed as text, the bare ones as
  // numbers, booleans or containers.
  for (const auto& c : cases) EXPECT_EQ(grant_tenant_id(Json::parse(c.value)), c.id) << c.value;
}

class DeviceLoginRequests : public ::testing::Test {
 protected:
  FakeCloud cloud;
  // Must stay below `cloud`, since members are initialised in the order they are declared and this
  // one asks the running server for its address. The extra slash makes the requests start from a
  // base that still needs tidying.
  std::string host = cloud.base_url() + "/";
};

// The interval has a floor of 3: an answer of 0 is raised to 3, while 10 is left alone. A name is
// sent trimmed, and a blank name is treated like none, giving an empty object.
TEST_F(DeviceLoginRequests, AuthorizeSendsTheNameAndRaisesTheInterval) {
  cloud.on("POST", "/api/v1/device/authorize",
           CannedResponse{200, R"({"deviceCode":"dc-1","userCode":"AB-12","verificationUri":"https://v",
                                  "verificationUriComplete":"https://v?c=AB-12","interval":0,"expiresIn":600})"});
  auto auth = request_device_authorization(host, std::string("  Kasa 1 "));
  ASSERT_TRUE(auth.has_value()) << auth.error().chain();
  EXPECT_EQ(auth->device_code, "dc-1");
  EXPECT_EQ(auth->interval, 3u);
  EXPECT_EQ(auth->expires_in, 600u);
  ASSERT_TRUE(request_device_authorization(host, std::string(" \t ")).has_value());
  ASSERT_TRUE(request_device_authorization(host, std::nullopt).has_value());
  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, R"({"deviceName":"Kasa 1"})");
  EXPECT_EQ(requests[1].body, "{}");
  EXPECT_EQ(requests[2].body, "{}");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "ZelvanoMorvika/2.0 (device-login)");
  // Pairing happens before the device has a token, so the request goes out without credentials.
  EXPECT_EQ(requests[0].header("Authorization"), "");

  // Registering the same route again replaces the earlier answer.
  cloud.on("POST", "/api/v1/device/authorize",
           CannedResponse{200, R"({"deviceCode":"d","userCode":"u","verificationUri":"v",
                                  "verificationUriComplete":"w","interval":10,"expiresIn":5})"});
  EXPECT_EQ(request_device_authorization(host, std::nullopt)->interval, 10u);
}

// A bad status is reported without regard to the body, with 429 having a message of its own. With
// 200 the body must have the expected form, and a device code of blanks counts as missing.
TEST_F(DeviceLoginRequests, AuthorizeFailures) {
  struct Case {
    CannedResponse answer;
    std::string error;
  } cases[] = {
      {{429, "{}"}, "çok fazla deneme — biraz bekleyip tekrar deneyin"},
      {{503, "{}"}, "device/authorize hatası: HTTP 503"},
      // JSON of another form: where it strays, in Turkish, the reader's English in the log only.
      {{200, "42"},
       "device/authorize cevabı çözümlenemedi: yanıt beklenen biçimde değil: nesne bekleniyordu, tam "
       "sayı 42 geldi"},
      {{200, R"("kod")"},
       "device/authorize cevabı çözümlenemedi: yanıt beklenen biçimde değil: nesne bekleniyordu, metin \"kod\" geldi"},
      {{200, R"({"deviceCode":"d","userCode":"u","verificationUri":"v","verificationUriComplete":"w",
                 "interval":-1,"expiresIn":5})"},
       "device/authorize cevabı çözümlenemedi: yanıt beklenen biçimde değil: `interval` alanı: 0 ile "
       "18446744073709551615 arasında bir tam sayı bekleniyordu, tam sayı -1 geldi"},
      {{200, R"({"deviceCode":"d","userCode":"u","verificationUri":"v","verificationUriComplete":"w",
                 "interval":"3","expiresIn":5})"},
       "device/authorize cevabı çözümlenemedi: yanıt beklenen biçimde değil: `interval` alanı: tam sayı "
       "bekleniyordu, metin \"3\" geldi"},
      {{200, R"({"deviceCode":" ","userCode":"u","verificationUri":"v","verificationUriComplete":"w",
                 "interval":3,"expiresIn":5})"},
       "device/authorize: eksik kod alanları"},
  };
  for (const auto& c : cases) {
    cloud.on("POST", "/api/v1/device/authorize", c.answer);
    auto auth = request_device_authorization(host, std::nullopt);
    ASSERT_FALSE(auth.has_value());
    EXPECT_EQ(auth.error().chain(), c.error);
  }
  // Trimming the blanks and slashes leaves nothing, which is reported as an empty address and not
  // as a failed call.
  EXPECT_EQ(request_device_authorization("  /// ", std::nullopt).error().chain(), "sunucu adresi boş");
  // Nothing is expected to listen on port 1 of the loopback address, so the connection is refused
  // at once, without any outside network.
  auto unreachable = request_device_authorization("http://127.0.0.1:1", std::nullopt);
  ASSERT_FALSE(unreachable.has_value());
  // Told once, in Turkish: the transport's own words are for the log.
  EXPECT_EQ(unreachable.error().chain(), "device/authorize çağrılamadı: sunucu bağlantıyı reddetti (sunucu kapalı olabilir)");
}

// The code is trimmed before it is sent. A blank code and a blank address each have their own
// message, and the 429 answer is "pending" even though "slow" is not JSON.
TEST_F(DeviceLoginRequests, TokenRequestSendsTheTrimmedCode) {
  cloud.on("POST", "/api/v1/device/token", CannedResponse{429, "slow"});
  EXPECT_EQ(show(request_device_token(host, " dc-1 ")), "pending");
  EXPECT_EQ(cloud.requests().at(0).body, R"({"deviceCode":"dc-1"})");
  EXPECT_EQ(show(request_device_token(host, "  ")), "err device_code boş");
  EXPECT_EQ(show(request_device_token(" ", "dc")), "err sunucu adresi boş");
  EXPECT_EQ(show(request_device_token("http://127.0.0.1:1", "dc")),
            "err device/token çağrılamadı: sunucu bağlantıyı reddetti (sunucu kapalı olabilir)");
}

}  // namespace
}  // namespace morvika::config
