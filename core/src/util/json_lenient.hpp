// Forgiving reads of JSON values that another system wrote (cloud answers, pulled rules): a missing member,
// a null or a number sent as text must not fail the whole read, so these never fail.
#pragma once

#include <cstdint>

#include "util/json.hpp"

namespace morvika {

// An integer from whatever is there (`v` null when the member is missing): an integer as it is (an unsigned
// one above the int64 range saturates), a float truncated toward zero with saturation (NaN gives 0), a text
// trimmed of Unicode white space and read as a decimal float, then converted like a float (0 when it does
// not parse); anything else 0.
std::int64_t json_as_i64_saturating(const Json* v);

}  // namespace morvika
