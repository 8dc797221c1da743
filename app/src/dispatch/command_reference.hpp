// The complete list of the commands the interface can call (223 names), as reference data: for each its
// name, its command group, its execution kind, its argument keys in the order the handler reads them and
// the application state it uses. The live table holds only the commands whose handlers are built; tests
// hold every registered command to this list.
#pragma once

#include <string_view>
#include <vector>

#include "dispatch/command_table.hpp"

namespace morvika::app {

// Application state a command uses, as flags.
enum : unsigned {
  kUsesNoState = 0,
  kUsesSharedDb = 1u << 0,
  // The agent handle: the agent, configuration and printer commands, and the commands that need only the
  // agent configuration. Commands that also read the configuration for printing or the cloud through their
  // shared helper are marked by the database alone.
  kUsesAgentHandle = 1u << 1,
  kUsesDeviceLogin = 1u << 2,
};

struct CommandReference {
  std::string_view name;
  std::string_view group;  // the command module: "agent", "sessions", "orders", ...
  CommandKind kind;
  std::vector<std::string_view> argument_keys;
  unsigned state;
};

inline constexpr std::size_t kCommandCount = 226;

const std::vector<CommandReference>& command_reference();
const CommandReference* find_command_reference(std::string_view name);

}  // namespace morvika::app
