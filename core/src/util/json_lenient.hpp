// Forgiving reads of JSON values that another system wrote (cloud answers, pulled rules): a missing member,
// a null or a number sent as text must not fail the whole read, so these never fail.
//
// Numbers keep the form the reader produced: an unsigned integer (non-negative), a signed integer
// (negative) or a float (written with a fraction or an exponent). The accessors tell the three apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace morvika {

// The member `name` of `object`; null when it is absent or `object` is not an object.
const Json* json_member(const Json& object, std::string_view name);

// The member when it is a string, else the empty text.
std::string json_get_str(const Json& object, std::string_view name);

// An integer (within the signed 64-bit range), or a string that is exactly an optional sign and decimal
// digits within that range ("007" is 7; " 5" and "1.0" are none). Floats, booleans and the rest are none.
std::optional<std::int64_t> json_as_i64(const Json* v);

// Any number as a float; a string in the strict decimal float syntax (no blanks; inf and nan allowed);
// anything else 0.
double json_get_f64(const Json& object, std::string_view name);

// An integer from whatever is there (`v` null when the member is missing): an integer as it is (an unsigned
// one above the int64 range saturates), a float truncated toward zero with saturation (NaN gives 0), a text
// trimmed of Unicode white space and read as a decimal float, then converted like a float (0 when it does
// not parse); anything else 0.
std::int64_t json_as_i64_saturating(const Json* v);

// A boolean as it is; an integer true unless 0 (an unsigned one above the int64 range gives the default);
// exactly "1", "yes" or "true" (case-sensitive) true and any other string false; anything else, missing and
// null included, the default.
bool json_get_bool(const Json& object, std::string_view name, bool default_value);

// Any number as a float; a string by the float syntax of json_get_f64, none when it does not parse; anything
// else none.
std::optional<double> json_opt_f64(const Json* v);

// A string unchanged; a boolean, number, array or object as its compact JSON text; missing or null none.
std::optional<std::string> json_text_or_none(const Json* v);

// A string unchanged; anything else none.
std::optional<std::string> json_opt_str(const Json* v);

}  // namespace morvika
