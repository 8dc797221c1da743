// An application context for background-task tests: a temporary home, a real store, an agent handle
// without configuration, and a worker pool that a test can drain to know every posted task has finished.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "agent/event_sink.hpp"
#include "app_context.hpp"
#include "commands/common.hpp"
#include "db/shared_db.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"

namespace morvika::testing {

class NullAgentSink final : public agent::AgentEventSink {
 public:
  void on_status_changed(const agent::AgentStatus&) noexcept override {}
  void on_job_received(std::int64_t, std::string_view, std::string_view) noexcept override {}
  void on_job_printed(std::int64_t, std::uint64_t) noexcept override {}
  void on_job_failed(std::int64_t, std::string_view) noexcept override {}
};

class BackgroundApp {
 public:
  BackgroundApp() { ctx_ = make_context(); }

  app::AppContext& ctx() { return *ctx_; }
  TempHome& home() { return home_; }
  TestStore& store() { return store_; }

  // The device paired with the cloud at `base`.
  void connect_cloud(const std::string& base) {
    config::Config c = app::default_agent_config();
    c.api_base = base;
    c.device_token = "cihaz-jetonu";
    ctx_->agent->replace_config(c);
  }

  // Waits for every task posted so far to end (the pool is replaced by a fresh one).
  void drain() {
    auto config = ctx_->agent->config();
    ctx_.reset();
    ctx_ = make_context();
    ctx_->agent->replace_config(config);
  }

 private:
  std::unique_ptr<app::AppContext> make_context() {
    auto ctx = std::make_unique<app::AppContext>();
    ctx->agent = std::make_shared<agent::AgentHandle>(std::make_shared<NullAgentSink>());
    ctx->db = std::make_shared<db::SharedDb>(store_.shared());
    return ctx;
  }

  TempHome home_;
  TestStore store_;
  std::unique_ptr<app::AppContext> ctx_;
};

// Waits (yielding) until `done()` holds; false when it still does not after ten seconds.
template <class F>
bool eventually(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace morvika::testing
