// The answers of the shell's own commands ("plugin:<module>|<command>") once the capability list has let a
// call through: the application's identity, the cheap window commands, event emission, resource release, the
// dialogs, start at login, the opener, the process service and the updater. Anything else is refused with one
// text.
#pragma once

#include <string>
#include <string_view>

#include "app_context.hpp"
#include "dispatch/answer.hpp"
#include "dispatch/arguments.hpp"

namespace morvika::app {

// Dialogs, start at login, the opener and the updater wait for a person, the disk or the network: they answer
// from the blocking pool, never on the caller's thread (the window's main loop). The rest answer in place.
void answer_plugin_call(AppContext& ctx, std::string_view window, const std::string& cmd, const CallArgs& args,
                        AnswerSlot answer);

}  // namespace morvika::app
