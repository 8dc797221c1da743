#include "ipc.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app_config/app_config.hpp"
#include "dispatch/dispatcher.hpp"
#include "plugins/plugin_commands.hpp"
#include "util/crypto.hpp"
#include "util/ids.hpp"

namespace morvika::app {
namespace {

// The largest whole number a page counts exactly (Number.MAX_SAFE_INTEGER).
constexpr std::int64_t kMaxPageNumber = (std::int64_t{1} << 53) - 1;
constexpr std::size_t kMaxPageToken = 64;

bool is_page_token(const std::string& token) {
  if (token.empty() || token.size() > kMaxPageToken) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<PageMessage> parse_page_message(std::string_view text) {
  // The message object is one level above the arguments, which get the bound of every request.
  auto parsed = parse_json_within(text, kMaxRequestDepth + 1);
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  Json& m = parsed->value;
  auto cmd = m.find("cmd");
  auto key = m.find("key");
  auto page = m.find("page");
  auto id = m.find("id");
  if (cmd == m.end() || !cmd->is_string() || key == m.end() || !key->is_string()) return std::nullopt;
  if (page == m.end() || !page->is_string() || !is_page_token(page->get_ref<const std::string&>())) return std::nullopt;
  if (id == m.end() || !id->is_number_integer()) return std::nullopt;
  const auto number = id->get<std::int64_t>();
  if (number < 1 || number > kMaxPageNumber) return std::nullopt;
  PageMessage out{cmd->get<std::string>(), Json::object(), key->get<std::string>(), page->get<std::string>(), number,
                  std::nullopt};
  if (parsed->too_deep) {
    out.refusal = too_deep_error(kMaxRequestDepth);
    return out;
  }
  // A message without `args` is a call without arguments; `args` that are there are the call's as they are,
  // and the dispatcher refuses them when they are not an object (null among them).
  if (auto args = m.find("args"); args != m.end()) out.args = std::move(*args);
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

std::string answer_script(std::string_view page, std::int64_t id, std::string_view envelope) {
  // Every character beyond ASCII escaped: the script's text is the same whatever the answer holds, and no
  // answer can end the string it is written in.
  const auto quoted = [](std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
  };
  return fmt::format("window.__MORVIKA__&&window.__MORVIKA__.__answer({},{},{});", quoted(page), id, quoted(envelope));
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
