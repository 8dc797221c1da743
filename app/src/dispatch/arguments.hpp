// Reading a command's arguments. The page sends one JSON object whose keys are the argument names in
// camelCase; the bridge may also carry raw bytes instead, and then every argument read fails. Keys are
// compared exactly (`table_id` does not stand for `tableId`); a key written twice has already collapsed
// to the value written last; keys no argument reads are ignored. Every failure reaches the page as one
// Turkish text, "`{command}` komutunun `{key}` değeri geçersiz: {reason}", the reason worded for staff with
// whatever it echoes of the call escaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/record.hpp"

namespace morvika::app {

struct BytesPayload {
  std::vector<std::uint8_t> bytes;
};

using CallArgs = std::variant<Json, BytesPayload>;

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "zorunlu değer verilmedi".
std::string missing_key_text();
// "değer yerine ham bayt verisi gönderildi".
std::string bytes_payload_text();

// Why a call is refused before its command runs: its arguments are JSON but not an object (a number, a
// list, a text, null, true). Nothing then reads them as "no arguments given". Raw bytes are not refused
// here: they fail each argument read instead.
// "`{command}` komutu çalıştırılmadı: komut bilgileri bir JSON nesnesi olmalı, {found} geldi".
std::optional<std::string> non_object_arguments_refusal(std::string_view command, const CallArgs& args);

// The value under `key`: null pointer when the key is absent (or the arguments are not an object), the
// bytes-payload failure when the call carries bytes.
Result<const Json*> find_argument(const CallArgs& args, std::string_view key);

// A required argument: absent fails with the missing-key text, null fails as a type mismatch.
template <class T>
Result<T> read_required_argument(const CallArgs& args, std::string_view command, std::string_view key) {
  auto found = find_argument(args, key);
  if (!found) return fail(invalid_args_text(key, command, found.error().message()));
  if (*found == nullptr) return fail(invalid_args_text(key, command, missing_key_text()));
  record_detail::StaffWording for_staff;
  auto value = JsonValue<T>::read(**found);
  if (!value) return fail(invalid_args_text(key, command, value.error().chain()));
  return std::move(*value);
}

// An optional argument: absent and null both give none.
template <class T>
Result<std::optional<T>> read_optional_argument(const CallArgs& args, std::string_view command, std::string_view key) {
  auto found = find_argument(args, key);
  if (!found) return fail(invalid_args_text(key, command, found.error().message()));
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
  record_detail::StaffWording for_staff;
  auto value = JsonValue<T>::read(**found);
  if (!value) return fail(invalid_args_text(key, command, value.error().chain()));
  return std::optional<T>(std::move(*value));
}

// Argument declarations of a command table row: the key, and the type the handler receives (T for a
// required argument, std::optional<T> for an optional one).
template <class T>
struct RequiredArg {
  using value_type = T;
  static constexpr bool kRequired = true;
  std::string key;
  Result<value_type> read(const CallArgs& args, std::string_view command) const {
    return read_required_argument<T>(args, command, key);
  }
};

template <class T>
struct OptionalArg {
  using value_type = std::optional<T>;
  static constexpr bool kRequired = false;
  std::string key;
  Result<value_type> read(const CallArgs& args, std::string_view command) const {
    return read_optional_argument<T>(args, command, key);
  }
};

template <class T>
RequiredArg<T> required(std::string key) {
  return {std::move(key)};
}
template <class T>
OptionalArg<T> optional(std::string key) {
  return {std::move(key)};
}

}  // namespace morvika::app
