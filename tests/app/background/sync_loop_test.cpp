#include "background/sync_loop.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "agent/event_sink.hpp"
#include "app/background/app_fixture.hpp"
#include "db/shared_db.hpp"

namespace morvika::app {
namespace {

using testing::eventually;

// A sync cycle that counts its runs and holds each one until the test lets it end.
class GatedCycle {
 public:
  SyncCycle fn() {
    return [this](db::SharedDb&, const config::Config& config) -> Status {
      std::unique_lock lock(mutex_);
      ++started_;
      api_base_ = config.api_base;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_ >= started_; });
      return {};
    };
  }
  void release_one() {
    std::lock_guard lock(mutex_);
    ++released_;
    cv_.notify_all();
  }
  bool wait_started(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= n; });
  }
  int started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::string api_base() const {
    std::lock_guard lock(mutex_);
    return api_base_;
  }
  // Lets every cycle, present and future, end at once (so that a loop can always be stopped).
  void open() {
    std::lock_guard lock(mutex_);
    released_ = 1 << 30;
    cv_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int started_ = 0;
  int released_ = 0;
  std::string api_base_;
};

class SyncLoop : public ::testing::Test {
 protected:
  SyncLoop() {
    ctx_.agent = std::make_shared<agent::AgentHandle>(std::make_shared<testing::NullAgentSink>());
    ctx_.db = std::make_shared<db::SharedDb>(std::move(*db::Db::open(":memory:")));
  }

  void configure(std::string api_base, std::string token) {
    config::Config c = default_agent_config();
    c.api_base = std::move(api_base);
    c.device_token = std::move(token);
    ctx_.agent->replace_config(c);
  }
  // A running loop; its end lets any held cycle finish first, so that a failed check cannot hang the test.
  struct RunningLoop {
    GatedCycle& gate;
    std::jthread thread;
    ~RunningLoop() { gate.open(); }
  };
  RunningLoop start(std::chrono::milliseconds settle) {
    return RunningLoop{gate_, start_sync_loop(ctx_, wake_, gate_.fn(), settle)};
  }

  // The loop is back in its wait with no wake-up stored: nothing more will run until the next one.
  bool idle() {
    return eventually([&] { return wake_->waiting() == 1 && !wake_->pending(); });
  }

  AppContext ctx_;
  std::shared_ptr<WakeSignal> wake_ = std::make_shared<WakeSignal>();
  GatedCycle gate_;
};

TEST_F(SyncLoop, WakeUpsDuringACycleGiveExactlyOneMorePass) {
  configure("https://bulut.example", "jeton");
  auto loop = start(std::chrono::milliseconds(0));
  ASSERT_TRUE(idle());
  EXPECT_EQ(gate_.started(), 0);  // nothing runs at start

  wake_->notify();
  ASSERT_TRUE(gate_.wait_started(1));
  EXPECT_EQ(gate_.api_base(), "https://bulut.example");
  wake_->notify();
  wake_->notify();
  gate_.release_one();
  ASSERT_TRUE(gate_.wait_started(2));
  gate_.release_one();
  ASSERT_TRUE(idle());
  EXPECT_EQ(gate_.started(), 2);

  wake_->notify();
  ASSERT_TRUE(gate_.wait_started(3));
  gate_.release_one();
  ASSERT_TRUE(idle());
  EXPECT_EQ(gate_.started(), 3);
}

TEST_F(SyncLoop, WithoutACloudConfigurationNoCycleRuns) {
  auto loop = start(std::chrono::milliseconds(0));
  struct Case {
    const char* name;
    std::optional<std::pair<std::string, std::string>> config;  // api_base, token
  };
  const Case cases[] = {
      {"no configuration", std::nullopt},
      {"no server address", std::pair<std::string, std::string>{"  ", "jeton"}},
      {"no device token", std::pair<std::string, std::string>{"https://bulut.example", " \t"}},
  };
  for (const auto& c : cases) {
    if (c.config) configure(c.config->first, c.config->second);
    ASSERT_TRUE(idle()) << c.name;
    wake_->notify();
    wake_->notify();
    ASSERT_TRUE(idle()) << c.name;
    EXPECT_EQ(gate_.started(), 0) << c.name;
  }
}

TEST_F(SyncLoop, AStopEndsTheLoopWhileItWaitsOrSettles) {
  configure("https://bulut.example", "jeton");
  {
    auto loop = start(std::chrono::hours(1));
    wake_->notify();
    ASSERT_TRUE(eventually([&] { return !wake_->pending() && wake_->waiting() == 0; }));
  }
  EXPECT_EQ(gate_.started(), 0);
  {
    auto loop = start(std::chrono::hours(1));
    ASSERT_TRUE(idle());
  }
  EXPECT_EQ(gate_.started(), 0);
}

}  // namespace
}  // namespace morvika::app
