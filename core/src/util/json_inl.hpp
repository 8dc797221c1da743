/*
 * Names a JSON value by its kind, with the content for scalars; it is a template because Json and
 * OJson are separate types, and it needs describe_string_value declared before it, which json.hpp
 * ensures by including this header last.
 */
#pragma once

#include <fmt/format.h>

namespace morvika {

template <class J>
std::string describe_unexpected(const J& v) {
  switch (v.type()) {
    case J::value_t::null: return "null";
    case J::value_t::boolean: return fmt::format("boolean `{}`", v.template get<bool>());
    case J::value_t::number_unsigned: return fmt::format("integer `{}`", v.template get<std::uint64_t>());
    case J::value_t::number_integer: return fmt::format("integer `{}`", v.template get<std::int64_t>());
    case J::value_t::number_float: {
      double d = v.template get<double>();
      std::string s = fmt::format("{}", d);
      // fmt prints 2.0 as "2", which would look like an integer, so it becomes "2.0"; 1.5 and
      // 1e+20 already show what they are, and inf and nan stay bare.
      if (std::isfinite(d) && s.find_first_of(".e") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case J::value_t::string: return describe_string_value(v.template get_ref<const std::string&>());
    case J::value_t::array: return "sequence";
    case J::value_t::object: return "map";
    case J::value_t::binary: return "byte array";
    case J::value_t::discarded: return "discarded";
  }
  return "value";
}

}  // namespace morvika
