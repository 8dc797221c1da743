/*
 * Reads numbers, text and flags out of loosely typed JSON, giving none, zero, empty text or the
 * caller's default where a value does not fit. json_member finds the member, and its pointer, null
 * when missing, is what the value readers take, so lookup and conversion combine freely.
 * json_get_f64 is json_opt_f64 with 0 in place of none.
 */
#include "util/json_lenient.hpp"

#include <limits>

#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika {
namespace {

constexpr auto kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

// The pointer leads into `object` itself: it holds only while that value lives and is not changed,
// so do not keep the result of a call on a temporary.
const Json* json_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string json_get_str(const Json& object, std::string_view name) {
  const Json* v = json_member(object, name);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

std::optional<std::int64_t> json_as_i64(const Json* v) {
  if (v == nullptr) return std::nullopt;
  // is_number_integer is true for unsigned values too, so this test must come first:
  // 9223372036854775808 would otherwise come out negative instead of giving none.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > kI64Max) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_string()) return parse_i64_strict(v->get_ref<const std::string&>());
  return std::nullopt;
}

double json_get_f64(const Json& object, std::string_view name) {
  return json_opt_f64(json_member(object, name)).value_or(0.0);
}

std::int64_t json_as_i64_saturating(const Json* v) {
  if (v == nullptr) return 0;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    return u > kI64Max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) return f64_to_i64_saturating(v->get<double>());
  if (v->is_string()) {
    // "12.9 " is trimmed, parsed as 12.9 and cut to 12; json_as_i64 gives none for the same text.
    auto parsed = parse_f64_strict(trim_ws(v->get_ref<const std::string&>()));
    return parsed ? f64_to_i64_saturating(*parsed) : 0;
  }
  return 0;
}

bool json_get_bool(const Json& object, std::string_view name, bool default_value) {
  const Json* v = json_member(object, name);
  if (v == nullptr) return default_value;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    return u > kI64Max ? default_value : u != 0;
  }
  if (v->is_number_integer()) return v->get<std::int64_t>() != 0;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    return s == "1" || s == "yes" || s == "true";
  }
  // Floats end here as well: 1.0 gives the default, not true.
  return default_value;
}

std::optional<double> json_opt_f64(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return parse_f64_strict(v->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::string> json_text_or_none(const Json* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  // Strings have returned above, because to_text would put them in quotes.
  return to_text(*v);
}

std::optional<std::string> json_opt_str(const Json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace morvika
