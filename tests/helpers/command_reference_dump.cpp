// Prints the command reference (app/src/dispatch/command_reference.cpp) as JSON on standard output, for the
// interface's test that holds its command wrappers to it: one object per command, in the reference's order,
//
//   [{"name":"get_status","kind":"task","keys":[]}, …, {"name":"pos_open_session","kind":"blocking",
//     "keys":["tableId","guestCount"]}, …]
#include <cstdio>
#include <string>

#include "dispatch/command_reference.hpp"
#include "util/json.hpp"

int main() {
  using namespace morvika;
  using morvika::app::CommandKind;
  OJson commands = OJson::array();
  for (const auto& command : app::command_reference()) {
    OJson keys = OJson::array();
    for (auto key : command.argument_keys) keys.push_back(std::string(key));
    const char* kind = command.kind == CommandKind::task       ? "task"
                       : command.kind == CommandKind::blocking ? "blocking"
                       : command.kind == CommandKind::cloud    ? "cloud"
                                                               : "immediate";
    commands.push_back(OJson{{"name", std::string(command.name)}, {"kind", kind}, {"keys", std::move(keys)}});
  }
  std::string text = to_text(commands);
  std::puts(text.c_str());
  return 0;
}
