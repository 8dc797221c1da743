// A cloud, a captive portal or a proxy that answers 200 with a page of its own, or a body cut off on the way:
// the sync state, the sync run and the cloud's staff list say in Turkish that the answer could not be read;
// the JSON parser's own English is in the log only.
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/log_capture.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kUnreadable = "bulut yanıtı okunamadı (geçerli JSON değil)";

class CloudAnswerNotJson : public testing::CommandFixture {
 protected:
  // Every request to the cloud, whatever its path, gets `body` with status 200.
  void pair_with_cloud_answering(std::string body) {
    cloud = std::make_unique<testing::FakeCloud>();
    for (const char* method : {"GET", "POST"}) {
      cloud->on_match(method, ".*", [body](const testing::RecordedRequest&) {
        return testing::CannedResponse{200, body, "text/html"};
      });
    }
    config::Config c = default_agent_config();
    c.api_base = cloud->base_url();
    c.device_token = "cihaz-anahtari";
    ctx.agent->replace_config(c);
  }

  std::unique_ptr<testing::FakeCloud> cloud;
};

TEST_F(CloudAnswerNotJson, TheSyncAndTheStaffListSayTheAnswerCouldNotBeRead) {
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"a captive portal's page", "<html><head><title>Wi-Fi</title></head><body>Giriş yapın</body></html>"},
      {"JSON cut off", R"({"data":{"staff":[{"id":5,"name":"Ay)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedLogCapture logs;
    pair_with_cloud_answering(c.body);

    Json synced = value("pos_sync_now");
    EXPECT_EQ(synced["last_error"], kUnreadable) << synced.dump();
    EXPECT_EQ(value("pos_sync_state")["last_error"], kUnreadable);
    EXPECT_EQ(call("pos_cloud_staff_list"), fmt::format("err {}", kUnreadable));
    EXPECT_GT(cloud->requests().size(), 0u);
    // What went wrong in the parser's words, for whoever reads the log.
    EXPECT_GT(logs.count_containing("yanit JSON degil"), 0u);
    EXPECT_GT(logs.count_containing("parse error"), 0u);
  }
}

}  // namespace
}  // namespace morvika::app
