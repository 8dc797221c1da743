#include "dispatch/arguments.hpp"

#include <fmt/format.h>

namespace morvika::app {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

Result<const Json*> find_argument(const CallArgs& args, std::string_view command, std::string_view key) {
  const Json* object = std::get_if<Json>(&args);
  if (object == nullptr) return fail(bytes_payload_text(command, key));
  if (!object->is_object()) return nullptr;
  auto it = object->find(key);
  if (it == object->end()) return nullptr;
  return &*it;
}

}  // namespace morvika::app
