// A fixture for command tests: a real store in a temporary home, an application context holding it and the
// full command table, and calls made by name with JSON arguments exactly as the page makes them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_context.hpp"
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

}  // namespace morvika::testing
