// For fixtures that set up rows: a failed step is a broken fixture, so it throws with the step's name and the
// error's causes, and the test fails there instead of later on a confusing assertion.
#pragma once

#include <fmt/format.h>

#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "util/result.hpp"

namespace morvika::testing {

template <class T>
T must(Result<T> r, std::string_view what) {
  if (!r) throw std::runtime_error(fmt::format("{}: {}", what, r.error().chain()));
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

}  // namespace morvika::testing
