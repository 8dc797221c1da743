// A fixture for command tests: a real store in a temporary home, an application context holding it and the
// full command table, and calls made by name with JSON arguments exactly as the page makes them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "app_context.hpp"
#include "commands/common.hpp"
#include "db/shared_db.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"
#include "fakes/null_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"

namespace morvika::testing {

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() {
    ctx.db = std::make_shared<db::SharedDb>(store.shared());
    ctx.agent = std::make_shared<agent::AgentHandle>(std::make_shared<NullSink>());
  }

  // The answer as the dispatcher delivers it.
  app::CommandAnswer answer(std::string name, Json args = Json::object()) {
    auto [slot, future] = app::answer_future();
    app::invoke_command(table, ctx, app::CommandCall{std::move(name), std::move(args), std::move(slot)});
    return future.get();
  }

  // The answer as the page receives it: the JSON text, or "err " and the error text.
  std::string call(std::string name, Json args = Json::object()) {
    auto a = answer(std::move(name), std::move(args));
    return a ? to_text(*a) : "err " + a.error();
  }

  // The value of a call that must succeed (the test fails with the error text otherwise).
  Json value(std::string name, Json args = Json::object()) {
    auto a = answer(name, std::move(args));
    if (!a) {
      ADD_FAILURE() << name << ": " << a.error();
      return Json();
    }
    return Json::parse(to_text(*a));
  }

  // The error text of a call that must fail.
  std::string error(std::string name, Json args = Json::object()) {
    auto a = answer(name, std::move(args));
    if (a) {
      ADD_FAILURE() << name << " succeeded: " << to_text(*a);
      return {};
    }
    return a.error();
  }

  db::SharedDb::Guard lock() { return ctx.db->lock(); }

  TempHome home;
  TestStore store;
  app::AppContext ctx;
  const app::CommandTable table = app::build_command_table();
};

// How many background syncs one call starts on a device paired with the cloud at `api_base`: the call runs
// on an application context of its own, which is drained of what the call started before counting.
inline int syncs_started_by(const app::CommandTable& table, const db::SharedDb& db, const std::string& api_base,
                            std::string command, Json args) {
  auto ctx = std::make_unique<app::AppContext>();
  ctx->db = std::make_shared<db::SharedDb>(db);
  ctx->agent = std::make_shared<agent::AgentHandle>(std::make_shared<NullSink>());
  config::Config c = app::default_agent_config();
  c.api_base = api_base;
  c.device_token = "cihaz-anahtari";
  ctx->agent->replace_config(c);
  auto calls = std::make_shared<std::atomic<int>>(0);
  ctx->sync_cycle = [calls](db::SharedDb&, const config::Config&) -> Status {
    ++*calls;
    return {};
  };
  auto [slot, future] = app::answer_future();
  app::invoke_command(table, *ctx, app::CommandCall{std::move(command), std::move(args), std::move(slot)});
  future.get();
  ctx.reset();  // waits for what the command started
  return calls->load();
}

}  // namespace morvika::testing
