#include <gtest/gtest.h>

#include "config/paths.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"
#include "support/fake_token_store.hpp"
#include "support/temp_dir.hpp"

namespace morvika::app {
namespace {

class AgentCommands : public ::testing::Test {
 protected:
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

TEST_F(AgentCommands, HasConfigNeedsTheFileAndANonBlankToken) {
  EXPECT_EQ(call("has_config"), "false");
  tokens->token = "cihaz-anahtari";
  EXPECT_EQ(call("has_config"), "false");

  // The file is not read: one that cannot be parsed still counts as present.
  morvika::testing::write_text(config::config_file_path(), "{bozuk");
  EXPECT_EQ(call("has_config"), "true");
  tokens->token = " \t ";
  EXPECT_EQ(call("has_config"), "false");
  tokens->token.reset();
  EXPECT_EQ(call("has_config"), "false");
  tokens->token = "cihaz-anahtari";
  tokens->load_error = "anahtarlik kilitli";
  EXPECT_EQ(call("has_config"), "false");
}

}  // namespace
}  // namespace morvika::app
