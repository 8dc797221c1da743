/*
 * Pins down the table that describes the program's commands and holds the registered command table
 * against it. The first three tests read only the descriptions: names, groups, argument keys,
 * state flags and the lane a command runs on. The last one builds the real command table and looks
 * up each registered entry by name, comparing kind and argument keys. The expected lists are
 * compared as ordered vectors, so moving a row in the reference can fail a test even when its
 * content is unchanged.
 */
#include "dispatch/command_reference.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "dispatch/registry.hpp"

namespace morvika::app {
namespace {

// Works byte by byte on ASCII ranges, so a Turkish letter fails on its first byte. An empty name
// is refused before front() and back() are read; a leading digit or a doubled underscore inside
// passes.
bool is_lower_snake_case(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return !s.empty() && s.front() != '_' && s.back() != '_';
}

TEST(CommandReference, TheListIsComplete) {
  const auto& all = command_reference();
  ASSERT_EQ(all.size(), kCommandCount);

  std::set<std::string_view> names;
  std::map<std::string_view, std::size_t> per_group;
  std::vector<std::string_view> immediate;
  std::size_t pos_names = 0;
  for (const auto& r : all) {
    // insert() reports false in its second member when the name is already there, which is how a
    // duplicate row shows up.
    EXPECT_TRUE(names.insert(r.name).second) << "twice: " << r.name;
    EXPECT_TRUE(is_lower_snake_case(r.name)) << r.name;
    EXPECT_GE(r.name.size(), 9u) << r.name;
    EXPECT_LE(r.name.size(), 32u) << r.name;
    if (r.name.starts_with("pos_")) ++pos_names;
    if (r.kind == CommandKind::immediate) immediate.push_back(r.name);
    ++per_group[r.group];
    // A set drops repeats, so a key listed twice makes it smaller than the vector it was built
    // from.
    std::set<std::string_view> keys(r.argument_keys.begin(), r.argument_keys.end());
    EXPECT_EQ(keys.size(), r.argument_keys.size()) << r.name;
  }
  EXPECT_EQ(pos_names, 207u);
  EXPECT_EQ(immediate, (std::vector<std::string_view>{"updater_active", "pos_expense_meta"}));
  // The counts add up to 226, which must also be kCommandCount, since each row adds one to exactly
  // one group. With 207 names starting with pos_, that leaves 19 without the prefix. A new command
  // therefore changes its group's number here and perhaps the 207 above.
  const std::map<std::string_view, std::size_t> expected_groups = {
      {"agent", 22}, {"sessions", 28}, {"orders", 10}, {"payment", 7}, {"business", 26},
      {"staff", 21}, {"stock", 13},    {"menu", 9},    {"day", 14},    {"cash", 11},
      {"shift", 7},  {"expense", 5},   {"ar", 10},     {"loyalty", 6}, {"consumption", 8},
      {"kds", 8},    {"counter", 6},   {"sync", 7},    {"backup", 8},
  };
  EXPECT_EQ(per_group, expected_groups);
}

TEST(CommandReference, StateUsedByTheCommands) {
  std::vector<std::string_view> stateless, login, agent_only;
  for (const auto& r : command_reference()) {
    // State is a set of bit flags. Comparing with == asks for exactly that state, while & finds a
    // flag among others: a command using the login and the database would still land in the login
    // list.
    if (r.state == kUsesNoState) stateless.push_back(r.name);
    if (r.state & kUsesDeviceLogin) login.push_back(r.name);
    if (r.state == kUsesAgentHandle && r.group != "agent") agent_only.push_back(r.name);
  }
  EXPECT_EQ(stateless,
            (std::vector<std::string_view>{"has_config", "get_recent_logs", "open_log_folder", "open_config_folder",
                                           "list_usb_devices", "set_fullscreen", "is_fullscreen", "close_splashscreen",
                                           "updater_active", "pos_expense_meta", "pos_save_share_image"}));
  EXPECT_EQ(login, (std::vector<std::string_view>{"pos_device_login_start", "pos_device_login_poll",
                                                  "pos_device_login_cancel"}));
  EXPECT_EQ(agent_only.size(), 8u);
  // Two flags together, so neither of these commands can match the == kUsesAgentHandle filter
  // above.
  EXPECT_EQ(find_command_reference("pos_disconnect_device")->state, kUsesSharedDb | kUsesAgentHandle);
  EXPECT_EQ(find_command_reference("save_config")->state, kUsesSharedDb | kUsesAgentHandle);
  EXPECT_EQ(find_command_reference("pos_close_session")->argument_keys,
            (std::vector<std::string_view>{"sessionId", "serviceCharge", "paymentMethod", "mealCardProvider",
                                           "accountId", "force", "approverPin"}));
  // The lookup does not trim: one trailing space is already another name and gives nullptr.
  EXPECT_EQ(find_command_reference("pos_close_session "), nullptr);
}

// The commands whose work is mainly a call to the cloud run on the cloud's own threads; a table open asks the
// cloud only within its short claim limit and stays with the local slow work, like logins, sales and closes.
TEST(CommandReference, CloudCallsHaveALaneOfTheirOwn) {
  std::vector<std::string_view> cloud;
  for (const auto& r : command_reference())
    if (r.kind == CommandKind::cloud) cloud.push_back(r.name);
  EXPECT_EQ(cloud, (std::vector<std::string_view>{
                       "pos_device_login_start", "pos_device_login_poll", "pos_business_conflict_resolve",
                       "pos_cloud_staff_list", "pos_coupon_validate", "pos_customer_lookup", "pos_loyalty_lookup",
                       "pos_loyalty_stamp", "pos_loyalty_redeem", "pos_kds_set_prepared", "pos_kds_set_prepping",
                       "pos_kds_set_remote_prepared", "pos_kds_prepared_ids", "pos_upcoming_reservations",
                       "pos_sync_now"}));
  for (std::string_view local : {"pos_staff_login", "pos_open_session", "pos_send_order", "pos_close_session",
                                 "pos_create_order_counter", "pos_day_close"})
    EXPECT_EQ(find_command_reference(local)->kind, CommandKind::blocking) << local;
}

// Checks one direction only: what is registered must be described. A described command that is not
// registered fails nothing here and shows only in the printed count.
TEST(CommandReference, EveryRegisteredCommandMatchesItsReference) {
  CommandTable table = build_command_table();
  for (const CommandEntry* e : table.entries()) {
    const CommandReference* r = find_command_reference(e->name);
    // Has to be an ASSERT, because the lines below read through r.
    ASSERT_NE(r, nullptr) << "not a command of the interface: " << e->name;
    EXPECT_EQ(e->kind, r->kind) << e->name;
    std::vector<std::string_view> keys;
    for (const auto& a : e->arguments) keys.push_back(a.key);
    // Order counts as well as content, since arguments are decoded in the order they are
    // registered.
    EXPECT_EQ(keys, r->argument_keys) << e->name;
  }
  std::cout << "[          ] " << table.size() << " of " << kCommandCount << " commands registered\n";
}

}  // namespace
}  // namespace morvika::app
