// Start at login on a freedesktop session: a desktop entry in the user's autostart directory
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that starts the program by its absolute path, without
// arguments. The entry is written to a temporary name, flushed and renamed, so a session that logs in meanwhile
// finds the old entry, the new one, or none, never half of one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "plugins/plugin_services.hpp"

namespace morvika::app {

// The program's path as one argument of an Exec key: quoted when it holds a reserved character, with the
// quoting rule's escapes, "%" doubled, and then the string value's own escape of a backslash applied. A path
// with a control character cannot be written and fails.
Result<std::string> desktop_exec_argument(std::string_view program);

// The whole desktop entry for the program.
Result<std::string> desktop_entry_text(std::string_view product_name, std::string_view program);

class DesktopAutostart final : public AutostartService {
 public:
  // `program`: the absolute path of the program to start; `file_name`: the entry's name ("….desktop").
  DesktopAutostart(std::string product_name, std::filesystem::path program, std::string file_name);

  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  // Where the entry lives now (the directory follows the environment at each call); none without a home.
  std::optional<std::filesystem::path> entry_path() const;

 private:
  std::string product_name_;
  std::filesystem::path program_;
  std::string file_name_;
};

}  // namespace morvika::app
