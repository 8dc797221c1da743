/*
 * Finds one argument in a call and words the refusals; the typed readers pass a failed lookup's
 * reason to invalid_args_text, which adds command and key.
 */
#include "dispatch/arguments.hpp"

#include <fmt/format.h>

namespace morvika::app {

// The key parameter comes first although the text names the command first; swapped arguments would
// still compile.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("`{}` komutunun `{}` değeri geçersiz: {}", command, key, reason);
}

std::string missing_key_text() { return "zorunlu değer verilmedi"; }

std::string bytes_payload_text() { return "değer yerine ham bayt verisi gönderildi"; }

std::optional<std::string> non_object_arguments_refusal(std::string_view command, const CallArgs& args) {
  const Json* value = std::get_if<Json>(&args);
  if (value == nullptr || value->is_object()) return std::nullopt;
  return fmt::format("`{}` komutu çalıştırılmadı: komut bilgileri bir JSON nesnesi olmalı, {} geldi", command,
                     record_detail::staff_found(*value));
}

Result<const Json*> find_argument(const CallArgs& args, std::string_view key) {
  const Json* object = std::get_if<Json>(&args);
  if (object == nullptr) return fail(bytes_payload_text());
  if (!object->is_object()) return nullptr;
  auto it = object->find(key);
  if (it == object->end()) return nullptr;
  // Points into args, so it must not outlive them; a key holding JSON null gives a non-null
  // pointer.
  return &*it;
}

}  // namespace morvika::app
