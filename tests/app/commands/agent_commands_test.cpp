/*
 * Runs agent commands by name through the full command table, in a temporary home with a token
 * store the test controls. The first part changes the configuration file and the token step by
 * step and asks whether the device counts as paired. The second logs entries under a fixed clock
 * and checks which of them come back, in what form, and how a bad limit is worded.
 */
#include <gtest/gtest.h>

#include "config/paths.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"
#include "support/fake_token_store.hpp"
#include "support/temp_dir.hpp"
#include "logging/logging.hpp"
#include "util/clock.hpp"

namespace morvika::app {
namespace {

class AgentCommands : public ::testing::Test {
 protected:
  // Gives the answer as JSON text, or "err " and the error text, so both outcomes compare as plain
  // strings.
  std::string call(std::string name) {
    auto [slot, future] = answer_future();
    invoke_command(table, ctx, CommandCall{std::move(name), Json::object(), std::move(slot)});
    auto a = future.get();
    return a ? to_text(*a) : "err " + a.error();
  }

  morvika::testing::TempHome home;
  morvika::testing::ScopedTokenStore tokens;
  AppContext ctx;
  CommandTable table = build_command_table();
};

// A token the store cannot give now (a locked keyring, no answer) is still there: the device stays paired.
TEST_F(AgentCommands, HasConfigNeedsTheFileAndANonBlankToken) {
  EXPECT_EQ(call("has_config"), "false");
  tokens->token = "cihaz-anahtari";
  // A token alone is not enough while there is no configuration file.
  EXPECT_EQ(call("has_config"), "false");

  // The file is not read: one that cannot be parsed still counts as present.
  morvika::testing::write_text(config::config_file_path(), "{bozuk");
  EXPECT_EQ(call("has_config"), "true");
  tokens->token = " \t ";
  EXPECT_EQ(call("has_config"), "false");
  tokens->token.reset();
  EXPECT_EQ(call("has_config"), "false");
  tokens->token = "cihaz-anahtari";
  tokens->load_error = "anahtarlık kilitli";
  EXPECT_EQ(call("has_config"), "true");
  // With the file gone, even a token that is merely unreadable no longer counts.
  std::filesystem::remove(config::config_file_path());
  EXPECT_EQ(call("has_config"), "false");
}

}  // namespace
}  // namespace morvika::app

namespace morvika::app {
namespace {

class RecentLogs : public AgentCommands {
 protected:
  std::string call_with(const char* args) {
    auto [slot, future] = answer_future();
    invoke_command(table, ctx, CommandCall{"get_recent_logs", parse_json(args).value(), std::move(slot)});
    auto a = future.get();
    return a ? to_text(*a) : "err " + a.error();
  }
};

TEST_F(RecentLogs, AnswersTheNewestEntriesOldestFirstWithZTimes) {
  // Before logging is set up there is no ring: the answer is empty, not an error.
  if (!log::recent_log_buffer()) {
    EXPECT_EQ(call_with("{}"), "[]");
  }

  log::LoggingOptions options;
  options.logs_dir = home.home() / "logs";
  options.console = nullptr;
  auto pipeline = log::LogPipeline::create(std::move(options));
  // Kept so that it can be put back below; otherwise later tests in this process would go on
  // logging into this pipeline.
  auto previous = log::backend();
  log::set_backend(pipeline);
  // The clock stands still, so all three entries carry the same time: 1741345500250 ms is
  // 2025-03-07 11:05:00.250 UTC.
  set_clock(std::make_shared<ManualClock>(SysTime(std::chrono::milliseconds(1741345500250))));
  log::info("zelvano_morvika::test", "bir");
  log::warn("zelvano_morvika::test", "iki");
  log::error("zelvano_morvika::test", "üç");
  set_clock(nullptr);
  log::set_backend(previous);

  // The limit keeps the newest two and drops "bir"; what is left is still listed oldest first.
  EXPECT_EQ(call_with(R"({"limit":2})"),
            R"([{"level":"warn","message":"iki","timestamp":"2025-03-07T11:05:00.250Z"},)"
            R"({"level":"error","message":"üç","timestamp":"2025-03-07T11:05:00.250Z"}])");
  // A null limit counts as none given, so all three entries come back.
  EXPECT_EQ(parse_json(call_with(R"({"limit":null})")).value().size(), 3u);
  EXPECT_EQ(call_with(R"({"limit":0})"), "[]");
  // A negative limit is refused by name and range, not wrapped into a huge unsigned number.
  EXPECT_EQ(call_with(R"({"limit":-1})"),
            "err `get_recent_logs` komutunun `limit` değeri geçersiz: 0 ile 18446744073709551615 arasında bir tam "
            "sayı bekleniyordu, tam sayı -1 geldi");
  EXPECT_EQ(call_with(R"({"limit":1.5})"),
            "err `get_recent_logs` komutunun `limit` değeri geçersiz: tam sayı bekleniyordu, ondalık sayı 1.5 geldi");
}

}  // namespace
}  // namespace morvika::app
