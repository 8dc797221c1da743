#include "background/event_listener.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "app/background/app_fixture.hpp"
#include "background/sync_loop.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/log_capture.hpp"

namespace morvika::app {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;

constexpr const char* kStream = "/api/v1/pos/stream";

// Waits nothing: it writes the wait down and, once `limit` waits are written, ends the listener as a stop
// request would.
struct RecordedWaits {
  std::vector<std::chrono::seconds> waits;
  size_t limit = 0;
  EventListenerSettings settings() {
    EventListenerSettings s;
    s.sleep = [this](std::stop_token, std::chrono::seconds d) {
      waits.push_back(d);
      return waits.size() < limit;
    };
    return s;
  }
};

class EventListener : public ::testing::Test {
 protected:
  std::vector<std::chrono::seconds> listen(size_t waits, EventListenerSettings settings = {}) {
    RecordedWaits recorded{{}, waits};
    auto s = recorded.settings();
    s.limits = settings.limits;
    std::stop_source never;
    pos_event_listener(never.get_token(), app.ctx(), *wake, s);
    return recorded.waits;
  }

  testing::BackgroundApp app;
  testing::FakeCloud cloud;
  std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
};

TEST_F(EventListener, FailuresBackOffDoublingUpToAMinute) {
  app.connect_cloud(cloud.base_url());
  cloud.on("GET", kStream, CannedResponse{401, ""});
  testing::ScopedLogCapture logs;
  EXPECT_EQ(listen(5), (std::vector<std::chrono::seconds>{10s, 20s, 40s, 60s, 60s}));
  EXPECT_EQ(cloud.requests().size(), 5u);
  auto warnings = logs.messages(log::Level::warn);
  ASSERT_EQ(warnings.size(), 5u);
  EXPECT_EQ(warnings[0],
            "pos sse baglanti hatasi: sse yetki hatasi (401) — token gecersiz, config degisene dek bekleniyor");
  for (const auto& w : warnings) EXPECT_EQ(w.find("cihaz-jetonu"), std::string::npos);
}

TEST_F(EventListener, ACleanEndWaitsFiveSecondsAndResetsTheBackOff) {
  app.connect_cloud(cloud.base_url());
  CannedResponse body{200, "event: pos_event\n\n", "text/event-stream"};
  CannedResponse broken{500, ""};
  cloud.on_sequence("GET", kStream, {broken, broken, body, broken});
  EXPECT_EQ(listen(5), (std::vector<std::chrono::seconds>{10s, 20s, 5s, 10s, 20s}));
  EXPECT_TRUE(wake->pending());
}

TEST_F(EventListener, SilenceReconnectsAfterFiveSeconds) {
  app.connect_cloud(cloud.base_url());
  auto feed = cloud.on_event_stream(kStream);
  EventListenerSettings s;
  s.limits.idle = 1s;
  testing::ScopedLogCapture logs;
  EXPECT_EQ(listen(2, s), (std::vector<std::chrono::seconds>{5s, 5s}));
  EXPECT_EQ(feed->connections(), 2u);
  EXPECT_TRUE(logs.messages(log::Level::warn).empty());
}

// Without a configuration that reaches the cloud the listener waits quietly, and connects as soon as one is
// stored: no poll stands between the configuration and the first connection.
TEST_F(EventListener, WithoutACloudItWaitsQuietlyAndConnectsOnceOneIsThere) {
  auto feed = cloud.on_event_stream(kStream);
  testing::ScopedLogCapture logs;
  RecordedWaits recorded{{}, 1};
  std::jthread listener(
      [&](std::stop_token stop) { pos_event_listener(stop, app.ctx(), *wake, recorded.settings()); });
  app.connect_cloud("");
  app.connect_cloud(cloud.base_url());
  ASSERT_EQ(feed->wait_for_connections(1), 1u);
  feed->send("event: pos_event\n");
  EXPECT_TRUE(wake->wait(listener.get_stop_token()));
  listener.request_stop();
  listener.join();
  EXPECT_TRUE(recorded.waits.empty());
  EXPECT_TRUE(logs.messages(log::Level::warn).empty());
}

// Ready by the configuration's rule, but no address is left once its slashes go.
TEST_F(EventListener, AnAddressOfSlashesAloneIsAFailure) {
  testing::ScopedLogCapture logs;
  app.connect_cloud("/");
  EXPECT_EQ(listen(2), (std::vector<std::chrono::seconds>{10s, 20s}));
  EXPECT_EQ(logs.messages(log::Level::warn),
            (std::vector<std::string>{"pos sse baglanti hatasi: yapilandirilmamis",
                                      "pos sse baglanti hatasi: yapilandirilmamis"}));
  EXPECT_TRUE(cloud.requests().empty());
}

// A sync cycle that counts its runs and holds each one until the test lets it end.
class HeldCycles {
 public:
  SyncCycle fn() {
    return [this](db::SharedDb&, const config::Config&) -> Status {
      std::unique_lock lock(mutex_);
      ++started_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_ >= started_; });
      return {};
    };
  }
  bool wait_started(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return started_ >= n; });
  }
  void release(int n) {
    std::lock_guard lock(mutex_);
    released_ = n;
    cv_.notify_all();
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int started_ = 0;
  int released_ = 0;
};

TEST_F(EventListener, TwoChangesAnnouncedTogetherGiveOneFurtherCycle) {
  app.connect_cloud(cloud.base_url());
  auto feed = cloud.on_event_stream(kStream);
  HeldCycles cycles;
  auto loop = start_sync_loop(app.ctx(), wake, cycles.fn(), 0ms);
  // Lets every cycle end before the loop is joined, also when a check below fails.
  struct ReleaseAll {
    HeldCycles& cycles;
    ~ReleaseAll() { cycles.release(1 << 30); }
  } release_all{cycles};
  auto listener = start_event_listener(app.ctx(), wake);
  auto idle = [&] { return testing::eventually([&] { return wake->waiting() == 1 && !wake->pending(); }); };
  ASSERT_EQ(feed->wait_for_connections(1), 1u);
  ASSERT_TRUE(idle());

  feed->send("event: pos_event\ndata: 1\n\nevent: pos_event\ndata: 2\n\n");
  ASSERT_TRUE(cycles.wait_started(1));
  feed->send("event: pos_event\n\nevent: pos_event\n\n");  // while the first cycle runs: nothing more
  ASSERT_TRUE(feed->wait_drained());
  // The chunk left the cloud; the listener rings once it has read both lines.
  ASSERT_TRUE(testing::eventually([&] { return wake->notified() == 4; }));
  ASSERT_TRUE(wake->pending());
  cycles.release(1);
  ASSERT_TRUE(cycles.wait_started(2));
  cycles.release(2);
  ASSERT_TRUE(idle());
  EXPECT_EQ(cycles.started(), 2);

  feed->end_body();
}

}  // namespace
}  // namespace morvika::app
