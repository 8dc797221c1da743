// The window commands of the interface: close the splash window and show the main window, read and switch
// the main window's full-screen mode, and whether self-update is on.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

inline constexpr std::string_view kMainWindowMissing = "ana pencere bulunamadi";

void register_window_commands(CommandTable& table);

}  // namespace morvika::app
