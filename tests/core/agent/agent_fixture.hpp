// What the print agent's tests share: a paced stand-in for the agent's sleeps, and a fixture with a temporary
// home, a store, the fake cloud with its print service, a recording sink and the agent's handle.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "agent/agent_handle.hpp"
#include "agent/context.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/fake_print_cloud.hpp"
#include "fakes/recording_agent_sink.hpp"
#include "support/fake_token_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"

namespace morvika::testing {

// Records every sleep the agent asks for. A held sleep waits until the test releases it (or the task is
// asked to stop); otherwise sleeps return at once.
class PacedSleep {
 public:
  using ms = std::chrono::milliseconds;

  agent::AgentSleep fn() {
    auto s = state_;
    return [s](std::stop_token stop, ms d) {
      std::unique_lock lock(s->mutex);
      std::size_t index = s->calls.size();
      s->calls.push_back(d);
      s->changed.notify_all();
      if (!s->holding) return !stop.stop_requested();
      s->changed.wait(lock, stop, [&] { return s->released > index; });
      return !stop.stop_requested();
    };
  }
  void hold(bool holding) {
    std::lock_guard lock(state_->mutex);
    state_->holding = holding;
    state_->changed.notify_all();
  }
  // Lets every sleep asked for so far go.
  void release_all() {
    std::lock_guard lock(state_->mutex);
    state_->released = state_->calls.size();
    state_->changed.notify_all();
  }
  std::vector<ms> calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
  }
  // Waits until `n` sleeps were asked for; returns them all.
  std::vector<ms> wait_for(std::size_t n, ms limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, limit, [&] { return state_->calls.size() >= n; });
    return state_->calls;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<ms> calls;
    std::size_t released = 0;
    bool holding = true;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline std::vector<std::chrono::milliseconds> millis(std::initializer_list<long> values) {
  std::vector<std::chrono::milliseconds> out;
  for (long v : values) out.emplace_back(v);
  return out;
}

inline constexpr std::string_view kAgentToken = "cihaz-jetonu-7f3a";

// No log line, message or field, holds the device token.
inline void expect_token_never_logged(const ScopedLogCapture& log) {
  for (const auto& e : log.events()) {
    EXPECT_EQ(e.message.find(kAgentToken), std::string::npos) << e.message;
    for (const auto& f : e.fields) EXPECT_EQ(f.value.find(kAgentToken), std::string::npos) << f.value;
  }
}

class AgentFixture : public ::testing::Test {
 protected:
  AgentFixture() {
    agent->set_shared_db(std::make_shared<db::SharedDb>(store.shared()));
    ctx.sleep = sleep.fn();
  }

  // A configuration pointed at the fake cloud, with network printers named by target on the given ports.
  config::Config config_for(std::vector<std::pair<std::string, std::uint16_t>> printers = {}) const {
    config::Config c;
    c.api_base = print.base_url();
    c.device_token = std::string(kAgentToken);
    c.printer = {"network", "127.0.0.1", 9100, std::nullopt, std::nullopt};
    for (auto& [target, port] : printers)
      c.printers.push_back({target, std::nullopt, false, {"network", "127.0.0.1", port, std::nullopt, std::nullopt}});
    return c;
  }

  TempHome home;
  ScopedTokenStore tokens;
  TestStore store;
  FakeCloud cloud;
  FakePrintCloud print{cloud, std::string(kAgentToken)};
  std::shared_ptr<RecordingAgentSink> sink = std::make_shared<RecordingAgentSink>();
  std::shared_ptr<agent::AgentHandle> agent = std::make_shared<agent::AgentHandle>(sink);
  PacedSleep sleep;
  agent::AgentContext ctx{agent};
};

}  // namespace morvika::testing
