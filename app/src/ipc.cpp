#include "ipc.hpp"

#include "app_config/app_config.hpp"
#include "dispatch/dispatcher.hpp"
#include "plugins/plugin_commands.hpp"
#include "util/crypto.hpp"
#include "util/ids.hpp"

namespace morvika::app {

std::optional<PageMessage> parse_page_message(std::string_view text) {
  // The message object is one level above the arguments, which get the bound of every request.
  auto parsed = parse_json_within(text, kMaxRequestDepth + 1);
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  Json& m = parsed->value;
  auto cmd = m.find("cmd");
  auto key = m.find("key");
  if (cmd == m.end() || !cmd->is_string() || key == m.end() || !key->is_string()) return std::nullopt;
  PageMessage out{cmd->get<std::string>(), Json::object(), key->get<std::string>(), std::nullopt};
  if (parsed->too_deep) {
    out.refusal = too_deep_error(kMaxRequestDepth);
    return out;
  }
  if (auto args = m.find("args"); args != m.end() && !args->is_null()) out.args = std::move(*args);
  return out;
}

bool invocation_key_matches(std::string_view expected, std::string_view given) {
  if (expected.empty() || expected.size() != given.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return diff == 0;
}

std::string new_invocation_key() {
  auto bytes = random_bytes(16);
  MORVIKA_VERIFY(bytes.has_value(), "the operating system's random source answers");
  return hex_encode(bytes->data(), bytes->size());
}

std::string answer_envelope(const CommandAnswer& answer) {
  OJson envelope = OJson::object();
  if (answer) {
    envelope["ok"] = true;
    envelope["value"] = *answer;
  } else {
    envelope["ok"] = false;
    envelope["error"] = answer.error();
  }
  return to_text(envelope);
}

void route_call(const CommandTable& table, const Acl& acl, AppContext& ctx, CallOrigin origin, std::string cmd,
                CallArgs args, AnswerSlot answer) {
  if (cmd.starts_with("plugin:")) {
    if (auto allowed = acl.check(cmd, origin.window, origin.local_page); !allowed) {
      answer.complete(std::unexpected(allowed.error().message()));
      return;
    }
    answer_plugin_call(ctx, origin.window, cmd, args, std::move(answer));
    return;
  }
  invoke_command(table, ctx, CommandCall{std::move(cmd), std::move(args), std::move(answer)});
}

}  // namespace morvika::app
