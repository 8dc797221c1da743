// A cloud that takes the connection and never answers, one that refuses it, one that does not speak TLS: what
// the commands asking the cloud answer, and what the sync state keeps, are Turkish sentences; the transport's
// own words are in the log only.
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/tcp_printer.hpp"
#include "support/log_capture.hpp"

namespace morvika::app {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTimedOut = "sunucu zamanında yanıt vermedi (zaman aşımı)";
constexpr std::string_view kRefused = "sunucu bağlantıyı reddetti (sunucu kapalı olabilir)";
constexpr std::string_view kNoTls = "sunucuyla güvenli bağlantı (TLS) kurulamadı";

// The words of the transport library that must never reach the page.
bool speaks_english(std::string_view text) {
  for (std::string_view word : {"Timeout", "timed out", "Couldn't", "Failed to", "Connection", "SSL", "resolve"})
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

class CloudUnreachable : public testing::CommandFixture {
 protected:
  void pair(const std::string& base) {
    config::Config c = default_agent_config();
    c.api_base = base;
    c.device_token = "cihaz-anahtari";
    ctx.agent->replace_config(c);
  }
  std::string refused_base() const { return fmt::format("http://127.0.0.1:{}", testing::closed_port()); }
  std::string not_tls_base() const { return fmt::format("https://127.0.0.1:{}", plain.port()); }

  testing::FakeCloud plain;  // plain HTTP: a TLS handshake with it fails
};

TEST_F(CloudUnreachable, ACustomerLookupSaysWhyInTurkish) {
  testing::TcpPrinterListener silent(testing::TcpPrinterListener::Mode::never_read);
  // Only the silent cloud needs its time-out short; the others fail at once, however busy the machine.
  struct Case {
    const char* what;
    std::string base;
    std::string_view told;
    std::chrono::milliseconds timeout;
  } cases[] = {
      {"accepts and never answers", fmt::format("http://127.0.0.1:{}", silent.port()), kTimedOut, 300ms},
      {"refuses", refused_base(), kRefused, 15s},
      {"does not speak TLS", not_tls_base(), kNoTls, 15s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedLogCapture logs;
    ctx.cloud_call_timeout = c.timeout;
    pair(c.base);
    EXPECT_EQ(call("pos_customer_lookup", Json{{"phone", "0555 111 22 33"}}), fmt::format("err {}", c.told));
    EXPECT_EQ(logs.count_containing(fmt::format("ag hatasi ({}): ", c.base)), 1u);
  }
}

TEST_F(CloudUnreachable, PairingAndTheSyncStateSayWhyInTurkish) {
  struct Case {
    const char* what;
    std::string base;
    std::string_view told;
  } cases[] = {
      {"refuses", refused_base(), kRefused},
      {"does not speak TLS", not_tls_base(), kNoTls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call("pos_device_login_start", Json{{"host", c.base}, {"deviceName", nullptr}}),
              fmt::format("err device/authorize çağrılamadı: {}", c.told));

    pair(c.base);
    Json synced = value("pos_sync_now");
    EXPECT_EQ(synced["online"], false);
    ASSERT_TRUE(synced["last_error"].is_string()) << synced.dump();
    std::string last_error = synced["last_error"].get<std::string>();
    EXPECT_NE(last_error.find(c.told), std::string::npos) << last_error;
    EXPECT_FALSE(speaks_english(last_error)) << last_error;
    EXPECT_EQ(value("pos_sync_state")["last_error"], synced["last_error"]);
  }
}

}  // namespace
}  // namespace morvika::app
