// The window shell's plugin commands that this program carries itself: the opener's open_path and
// open_url, and the updater's check, download, install and download_and_install (a download, then its
// install). The caller has already checked the capability list; these run on the blocking pool (a download takes its
// time, and the window's calls arrive on its event loop).
#pragma once

#include <string_view>

#include "app_context.hpp"
#include "dispatch/answer.hpp"
#include "dispatch/arguments.hpp"

namespace morvika::app {

// Answers `cmd` when it is one of the commands above (taking the arguments and the slot); false for any
// other name, with both left untouched.
bool route_shell_service(AppContext& ctx, std::string_view cmd, CallArgs& args, AnswerSlot& answer);

}  // namespace morvika::app
