// Tuples in records: written as a JSON array of their values in order, as the reports give their small
// pairs and triples (a business code and its amount). Kept apart from record.hpp so that only the records
// holding tuples include it.
#pragma once

#include <optional>
#include <tuple>
#include <utility>

#include "util/record.hpp"

namespace morvika {

// A tuple as a JSON array of its values in order (report pairs such as a code and its amount).
template <class... T>
struct JsonValue<std::tuple<T...>> {
  static constexpr std::string_view expected() { return "a tuple"; }
  template <class J>
  static Result<std::tuple<T...>> read(const J& v) {
    if (v.is_array() && v.size() != sizeof...(T) && record_detail::staff_wording())
      return std::unexpected(record_detail::staff_list_length(v.size(), sizeof...(T)));
    if (!v.is_array() || v.size() != sizeof...(T)) return std::unexpected(record_detail::invalid_type(v, expected()));
    std::tuple<T...> out;
    std::optional<Error> error;
    auto one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
      auto value = JsonValue<std::tuple_element_t<I, std::tuple<T...>>>::read(v[I]);
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      std::get<I>(out) = std::move(*value);
      return true;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (one(std::integral_constant<std::size_t, I>{}) && ...);
    }
    (std::index_sequence_for<T...>{});
    if (error) return std::unexpected(std::move(*error));
    return out;
  }
  static OJson write(const std::tuple<T...>& t) {
    OJson a = OJson::array();
    std::apply([&](const auto&... x) { (a.push_back(JsonValue<std::decay_t<decltype(x)>>::write(x)), ...); }, t);
    return a;
  }
};

}  // namespace morvika
