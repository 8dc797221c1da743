/*
 * Turns one parsed JSON element into a job in two steps. The object or array form is first laid
 * out as six pointers in field order, then one shared routine reads them into typed fields and
 * stops at the first error. The pointers refer into the caller's JSON and are used only during the
 * decode call. Salvaging an id goes through the same id readers but looks at no other field, so a
 * broken document does not hide a readable id.
 */
#include "agent/job.hpp"

#include <array>
#include <iterator>
#include <limits>

#include "util/record.hpp"

namespace morvika::agent {
namespace {

constexpr std::string_view kIdMismatch = "data did not match any variant of untagged enum StringOrNum";
constexpr std::string_view kJobRecord = "struct Job";
// The envelope's keys in field order (also the order of the array form) and the one alias each may have.
constexpr std::string_view kKeys[] = {"id", "type", "target", "order_id", "payload", "attempts"};
constexpr std::size_t kRequiredInArray = 5;  // up to "payload"; "attempts" may be left off

// A decimal integer text: an optional sign followed by digits only, within the signed 64-bit range. The
// errors are those of the standard integer reader.
Result<std::int64_t> parse_id_text(std::string_view text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  // Negative texts are built up below zero, because the lowest 64-bit value has no positive
  // counterpart to negate.
  bool negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return fail("invalid digit found in string");
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    int digit = c - '0';
    if (negative) {
      // Tested before multiplying, since signed overflow is undefined. Division rounds toward
      // zero: with value -922337203685477580, a last digit 8 gives a bound equal to value and
      // passes, while 9 gives -922337203685477579 and is refused.
      if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
        return fail("number too small to fit in target type");
      value = value * 10 - digit;
    } else {
      if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
        return fail("number too large to fit in target type");
      value = value * 10 + digit;
    }
  }
  return value;
}

std::optional<std::int64_t> integer_id(const Json& v) {
  // Unsigned comes first because is_number_integer also holds for unsigned numbers;
  // 9223372036854775808 would otherwise be converted to a negative id.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

Result<std::int64_t> read_id(const Json& v) {
  if (auto id = integer_id(v)) return *id;
  if (v.is_string()) return parse_id_text(v.get_ref<const std::string&>());
  return fail(std::string(kIdMismatch));
}

// Null pointer only when the key is absent; a key holding JSON null still counts as present, also
// for the duplicate check in aliased.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The value of a field that may come under a second name; both at once is an error naming the field.
Result<const Json*> aliased(const Json& object, std::string_view key, std::string_view alias) {
  const Json* value = member(object, key);
  const Json* other = member(object, alias);
  if (value && other) return fail("duplicate field `{}`", key);
  return value ? value : other;
}

Result<const Json*> required(const Json* value, std::string_view key) {
  if (!value) return fail("missing field `{}`", key);
  return value;
}

// The six values in field order, each none when absent.
using Values = std::array<const Json*, std::size(kKeys)>;

Result<Values> object_values(const Json& object) {
  Values values{};
  values[0] = member(object, "id");
  values[1] = member(object, "type");
  values[2] = member(object, "target");
  values[3] = TRY(aliased(object, "order_id", "orderId"));
  values[4] = TRY(aliased(object, "payload", "payloadJson"));
  values[5] = member(object, "attempts");
  return values;
}

Result<Values> array_values(const Json& array) {
  std::size_t n = array.size();
  if (n < kRequiredInArray)
    return fail("invalid length {}, expected {} with {} elements", n, kJobRecord, std::size(kKeys));
  if (n > std::size(kKeys)) return fail("invalid length {}, expected fewer elements in array", n);
  Values values{};
  // With five elements the last slot stays null, so attempts keeps its default of 0.
  for (std::size_t i = 0; i < n; ++i) values[i] = &array[i];
  return values;
}

// Reads in field order, so with several bad fields the error is that of the earliest. A field
// given under both names was already refused while the values were collected, even if "id" is
// missing too.
Result<Job> job_from_values(const Values& v) {
  Job job;
  job.id = TRY(read_id(*TRY(required(v[0], kKeys[0]))));
  job.type = TRY(JsonValue<std::string>::read(*TRY(required(v[1], kKeys[1]))));
  job.target = TRY(JsonValue<std::string>::read(*TRY(required(v[2], kKeys[2]))));
  if (v[3]) job.order_id = TRY(JsonValue<std::optional<std::int64_t>>::read(*v[3]));
  job.payload = TRY(JsonValue<printer::Payload>::read(*TRY(required(v[4], kKeys[4]))));
  if (v[5]) job.attempts = TRY(JsonValue<std::uint32_t>::read(*v[5]));
  return job;
}

}  // namespace

Result<Job> decode_job(const Json& value) {
  if (value.is_object()) return job_from_values(TRY(object_values(value)));
  if (value.is_array()) return job_from_values(TRY(array_values(value)));
  return fail(record_detail::invalid_type(value, kJobRecord));
}

// The array form yields no id, even when its first element is a valid one.
std::optional<std::int64_t> salvage_job_id(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* id = member(value, "id");
  if (!id) return std::nullopt;
  if (auto integer = integer_id(*id)) return integer;
  if (!id->is_string()) return std::nullopt;
  auto parsed = parse_id_text(id->get_ref<const std::string&>());
  return parsed ? std::optional(*parsed) : std::nullopt;
}

}  // namespace morvika::agent
