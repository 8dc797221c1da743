// The command dispatcher: the window shell's one handler for the application's own commands. It looks
// the name up (exact bytes: no trimming, no case folding, no prefix) and hands the call over; it keeps
// nothing between calls, logs nothing per call and applies no permission test (each command refuses what
// it must itself).
#pragma once

#include <string>
#include <string_view>

#include "app_context.hpp"
#include "dispatch/answer.hpp"
#include "dispatch/arguments.hpp"
#include "dispatch/command_table.hpp"

namespace morvika::app {

// One call as a bridge hands it over; the answer goes back to the calling page only.
struct CommandCall {
  std::string name;
  CallArgs args;
  AnswerSlot answer;
};

// "Command {} not found" with the name exactly as sent.
std::string command_not_found_text(std::string_view name);

// The answer of a handler that ended with an exception: one Turkish text naming the command.
std::string unexpected_failure_text(std::string_view command);

// True when the name is in the table: the call now belongs to the command, which completes its answer
// slot (before this returns for immediate commands, later from the worker pool for task commands;
// nothing of a task call is decoded on the calling thread). Arguments that are JSON but not an object are
// refused here, before any command runs. False leaves `call` untouched.
bool dispatch_command(const CommandTable& table, AppContext& ctx, CommandCall&& call);

// dispatch_command, answering an unknown name with the not-found text as the window shell does.
void invoke_command(const CommandTable& table, AppContext& ctx, CommandCall call);

}  // namespace morvika::app
