// What a page's call goes through before and after the dispatcher, the same in the window's script-message
// bridge and in the test bridge: the window's message format with its per-launch key, the check of the
// shell's own commands against the capability list, and the answer envelope the page object reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_config/capabilities.hpp"
#include "dispatch/answer.hpp"
#include "dispatch/arguments.hpp"
#include "dispatch/command_table.hpp"

namespace morvika::app {

// A call as the window's page object posts it: JSON.stringify({cmd, args, key}).
struct PageMessage {
  std::string cmd;
  CallArgs args;
  std::string key;
  // Why the call is answered with an error without being run: its arguments nest deeper than any request
  // may (parse_request_json's bound, the same as the test bridge's).
  std::optional<std::string> refusal;
};

// Reads a posted message; none when it is not such an object.
std::optional<PageMessage> parse_page_message(std::string_view text);

// Whether the message carries this launch's key (compared in constant time).
bool invocation_key_matches(std::string_view expected, std::string_view given);

// A fresh per-launch key: 128 random bits as hexadecimal text.
std::string new_invocation_key();

// {"ok":true,"value":<answer>} or {"ok":false,"error":"<text>"}: compact JSON text, the answer's member order
// kept.
std::string answer_envelope(const CommandAnswer& answer);

// Where a call comes from: the window's label and whether the page is one of the embedded interface's.
struct CallOrigin {
  std::string_view window;
  bool local_page = true;
};

// Routes one call. "plugin:<module>|<command>" names a command of the shell: refused with "Command {} not
// allowed by ACL" unless the capability list grants it to the calling window, and answered by the shell's
// services (answer_plugin_call) or "Command {} not found" for what this program does not carry. Every
// other name goes to the dispatcher, from any window, never tested against the list.
void route_call(const CommandTable& table, const Acl& acl, AppContext& ctx, CallOrigin origin, std::string cmd,
                CallArgs args, AnswerSlot answer);

}  // namespace morvika::app
