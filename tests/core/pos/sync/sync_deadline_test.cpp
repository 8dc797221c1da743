#include "pos/sync/sync_deadline.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvika::pos {
namespace {

// A transport that fails every request at once, as told, and counts them.
class FailingTransport final : public HttpClient {
 public:
  explicit FailingTransport(std::string failure) : failure_(std::move(failure)) {}
  Result<HttpResponse> send(const HttpRequest&) override {
    ++requests;
    return fail(failure_);
  }
  Result<StreamResult> stream(const HttpRequest&, const StreamOptions&,
                              const std::function<void(std::string_view)>&) override {
    ++requests;
    return fail(failure_);
  }
  int requests = 0;

 private:
  std::string failure_;
};

// The transport keeps time by a clock of its own and may report a request timed out a hair before the run's
// deadline has passed by the run's clock. A request that had only the rest of the run ends the run when it
// times out, and nothing more is sent for it; a request cut short by a limit of its own, or failing
// otherwise, is that request's failure and the run goes on.
TEST(SyncRunClient, ARequestThatHadOnlyTheRestOfTheRunEndsTheRunWhenItTimesOut) {
  constexpr auto kRunLimit = std::chrono::minutes(10);
  struct Case {
    const char* what;
    std::optional<std::chrono::milliseconds> own_timeout;
    std::string_view failure;
    std::string_view told;
    bool run_ended;
  } cases[] = {
      {"no limit of its own, timed out", std::nullopt, kRequestTimedOut, kSyncTimedOut, true},
      {"own limit longer than the run, timed out", std::chrono::hours(1), kRequestTimedOut, kSyncTimedOut, true},
      {"own limit shorter than the run, timed out", std::chrono::seconds(15), kRequestTimedOut, kRequestTimedOut,
       false},
      {"no limit of its own, refused", std::nullopt, "sunucu bağlantıyı reddetti (sunucu kapalı olabilir)",
       "sunucu bağlantıyı reddetti (sunucu kapalı olabilir)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto transport = std::make_shared<FailingTransport>(std::string(c.failure));
    SyncRunClient client(transport, SyncDeadline(kRunLimit));
    HttpRequest request{.url = "http://127.0.0.1:9/api/v1/pos/capabilities"};
    request.timeout = c.own_timeout;
    // What a request failed with, "answered" when it did not fail.
    auto sent = [&](const auto& answer) { return answer ? std::string("answered") : answer.error().chain(); };
    EXPECT_EQ(sent(client.send(request)), c.told);
    EXPECT_EQ(sent(client.stream(request, {}, [](std::string_view) {})), c.told);
    EXPECT_EQ(client.ran_out_of_time(), c.run_ended);
    // Once the run's time is spent, the second request never reaches the transport.
    EXPECT_EQ(transport->requests, c.run_ended ? 1 : 2);
  }
}

}  // namespace
}  // namespace morvika::pos
