// JSON values. `Json` keeps an object's members sorted by name, one value per name (the last one written
// wins): the form of command arguments, cloud bodies and every JSON the system builds itself, outbox
// payloads among them, which are therefore written with their keys in ascending byte order. `OJson` keeps
// insertion order: the form of records whose writers fix their key order, and of command answers.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Compact text; invalid UTF-8 in strings is replaced rather than failing the whole answer.
std::string to_text(const Json& v);
std::string to_text(const OJson& v);
// Pretty text with `indent` blanks per level and no trailing newline.
std::string to_pretty_text(const OJson& v, int indent = 2);

// Parses text; a repeated member name keeps the value written last. Errors name line and column.
Result<Json> parse_json(std::string_view text);

// How deep a request from outside (a page's call, a test's request) may nest its arrays and objects, the
// outermost value being level 1. The answers, the request log and every copy of a value walk it
// recursively: a body nested tens of thousands of levels would run them out of stack. What the page sends
// is a few levels deep.
inline constexpr std::size_t kMaxRequestDepth = 64;

// "istek çok derin iç içe (en fazla {} düzey)".
std::string too_deep_error(std::size_t max_depth);

// A value parsed with its nesting bounded: whatever lies deeper than the bound is not built (a null stands
// in its place) and `too_deep` says so. The parser itself never recurses.
struct BoundedJson {
  Json value;
  bool too_deep = false;
};
Result<BoundedJson> parse_json_within(std::string_view text, std::size_t max_depth);

// Parses a request from outside as parse_json does, refusing a value nested deeper than kMaxRequestDepth
// with too_deep_error. The one door every call from a page or a test comes through.
Result<Json> parse_request_json(std::string_view text);

// Parses a whole document keeping every member in document order, repeated names included, so that a
// record reader can refuse a repeated field (files read as text do).
Result<OJson> parse_json_document(std::string_view text);

// A double as the shortest text that reads back to the same value, with ".0" on whole values; "null"
// when not finite.
std::string format_decimal(double v);

// How a value shows up in a reader error: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
template <class J>
std::string describe_unexpected(const J& v);

std::string debug_quote(std::string_view s);
// "string \"…\"" as describe_unexpected names a text: at most its first 200 characters, then "…".
std::string describe_string_value(std::string_view s);

}  // namespace morvika

#include "util/json_inl.hpp"
