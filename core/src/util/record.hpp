// Records: plain structs that describe their JSON fields once, in declared order, and get a reader and an
// ordered writer from that description.
//
//   struct SelectedModifier {
//     std::string name; double price_delta = 0; std::optional<std::int64_t> id; ...
//     static constexpr std::string_view kRecordName = "SelectedModifier";
//     template <class V> static void fields(V& v) {
//       v.required("name", &SelectedModifier::name);
//       v.defaulted("price_delta", &SelectedModifier::price_delta, 0.0);
//       v.optional("id", &SelectedModifier::id);
//     }
//   };
//
// Reading an object visits its members in the order the value holds them: ascending byte order for a
// `Json` (arguments, cloud bodies; a repeated name has already collapsed to its last value), document order
// for a document parsed with parse_json_document (files, where a repeated known name is refused). The
// first value of the wrong type fails the record; afterwards absent fields are completed in declared order:
// a required one fails with "missing field `x`", a defaulted one takes its default, an optional one stays
// empty. Null is accepted only by optional fields. Unknown names are ignored whatever their value.
// A record may also be given as an array of its values in declared order; trailing defaulted and optional
// values may be left out, unless the record declares `static constexpr bool kArrayExactLength = true`, in
// which case the array must hold every field.
//
// The failure texts above are the reader's own, which logs and the rules of stored files name. A page's
// command arguments are answered to staff instead: the argument reader reads them under StaffWording, and
// every failure is then one Turkish text that names the field and the list element it lies in, with the
// refused text escaped as every echoed value is (quote_for_log).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika {

template <class R>
concept JsonRecord = requires(R r) {
  { R::kRecordName } -> std::convertible_to<std::string_view>;
};

template <class T>
struct JsonValue;  // read(J) -> Result<T>, write(T) -> OJson, expected() -> text

namespace record_detail {

// Whom the failure texts of reads on this thread are for: the reader's own texts (stored JSON, files, cloud
// bodies, logs), or staff reading a command's answer.
enum class Wording { reader, staff };
Wording current_wording();

// Reads made while one is alive word their failures for staff (one argument's read, on one thread).
class StaffWording {
 public:
  StaffWording();
  ~StaffWording();
  StaffWording(const StaffWording&) = delete;
  StaffWording& operator=(const StaffWording&) = delete;

 private:
  Wording saved_;
};

inline bool staff_wording() { return current_wording() == Wording::staff; }

// What a value type expects, from the reader's name for it ("i64", "a string", "struct X"), in Turkish.
std::string staff_expected(std::string_view expected);
// "metin \"…\"": escaped and cut as every echoed value is.
std::string staff_text(std::string_view text);
// "{wanted} öğeli liste bekleniyordu, {given} öğeli liste geldi".
Error staff_list_length(std::size_t given, std::size_t wanted);
// The failure inside a record's field or a list's element, named for staff: "`key` alanı: …", "3. öğe: …".
Error staff_in_field(Error inner, std::string_view key);
Error staff_in_element(Error inner, std::size_t index);

// How a refused value shows in a text for staff: "null", "true", "tam sayı 5", "ondalık sayı 2.5",
// "metin \"x\"", "liste", "nesne".
template <class J>
std::string staff_found(const J& v) {
  switch (v.type()) {
    case J::value_t::null: return "null";
    case J::value_t::boolean: return v.template get<bool>() ? "true" : "false";
    case J::value_t::number_unsigned: return fmt::format("tam sayı {}", v.template get<std::uint64_t>());
    case J::value_t::number_integer: return fmt::format("tam sayı {}", v.template get<std::int64_t>());
    case J::value_t::number_float: return "ondalık sayı " + format_decimal(v.template get<double>());
    case J::value_t::string: return staff_text(v.template get_ref<const std::string&>());
    case J::value_t::array: return "liste";
    case J::value_t::object: return "nesne";
    default: return "başka bir değer";
  }
}

template <class J>
Error invalid_type(const J& v, std::string_view expected) {
  if (staff_wording()) return Error(fmt::format("{} bekleniyordu, {} geldi", staff_expected(expected), staff_found(v)));
  return Error(fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected));
}

template <class J>
Error invalid_value(const J& v, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", describe_unexpected(v), expected));
}

// A whole number outside the range of the integer type T.
template <class T, class J>
Error out_of_range(const J& v, std::string_view expected) {
  if (staff_wording()) {
    return Error(fmt::format("{} ile {} arasında bir tam sayı bekleniyordu, {} geldi", +std::numeric_limits<T>::min(),
                             +std::numeric_limits<T>::max(), staff_found(v)));
  }
  return invalid_value(v, expected);
}

inline Error missing_field(std::string_view key) {
  if (staff_wording()) return Error(fmt::format("`{}` alanı eksik", key));
  return Error(fmt::format("missing field `{}`", key));
}

inline Error duplicate_field(std::string_view key) {
  if (staff_wording()) return Error(fmt::format("`{}` alanı iki kez verilmiş", key));
  return Error(fmt::format("duplicate field `{}`", key));
}

template <class T, class J>
Result<T> read_integer(const J& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    auto u = v.template get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(out_of_range<T>(v, expected));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.template get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) return std::unexpected(out_of_range<T>(v, expected));
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(out_of_range<T>(v, expected));
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(out_of_range<T>(v, expected));
    }
    return static_cast<T>(i);
  }
  return std::unexpected(invalid_type(v, expected));
}

enum class Presence { required, defaulted, optional };

template <class R, class J>
struct Slot {
  std::string_view key;
  Presence presence;
  std::function<Status(R&, const J&)> read;
  std::function<void(R&)> fill;  // default or empty optional
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class R, class J>
class TableBuilder {
 public:
  std::vector<Slot<R, J>> slots;

  template <class T>
  void required(std::string_view key, T R::*member) {
    slots.push_back({key,
                     Presence::required,
                     [member](R& r, const J& v) -> Status {
                       r.*member = TRY(JsonValue<T>::read(v));
                       return {};
                     },
                     {}});
  }
  template <class T, class D>
  void defaulted(std::string_view key, T R::*member, D def) {
    slots.push_back({key, Presence::defaulted,
                     [member](R& r, const J& v) -> Status {
                       r.*member = TRY(JsonValue<T>::read(v));
                       return {};
                     },
                     [member, def](R& r) { r.*member = T(def); }});
  }
  template <class T>
  void optional(std::string_view key, std::optional<T> R::*member) {
    slots.push_back({key, Presence::optional,
                     [member](R& r, const J& v) -> Status {
                       if (v.is_null()) {
                         r.*member = std::nullopt;
                       } else {
                         r.*member = TRY(JsonValue<T>::read(v));
                       }
                       return {};
                     },
                     [member](R& r) { r.*member = std::nullopt; }});
  }
};

struct Writer {
  OJson out = OJson::object();
  const void* record = nullptr;

  template <class R, class T>
  void required(std::string_view key, T R::*member) {
    out[std::string(key)] = JsonValue<T>::write(static_cast<const R*>(record)->*member);
  }
  template <class R, class T, class D>
  void defaulted(std::string_view key, T R::*member, D) {
    out[std::string(key)] = JsonValue<T>::write(static_cast<const R*>(record)->*member);
  }
  template <class R, class T>
  void optional(std::string_view key, std::optional<T> R::*member) {
    const auto& o = static_cast<const R*>(record)->*member;
    out[std::string(key)] = o ? JsonValue<T>::write(*o) : OJson(nullptr);
  }
};

template <class R, class J>
const std::vector<Slot<R, J>>& table() {
  static const std::vector<Slot<R, J>> t = [] {
    TableBuilder<R, J> b;
    R::fields(b);
    return std::move(b.slots);
  }();
  return t;
}

template <class J>
constexpr bool kKeepsDocumentOrder = std::is_same_v<J, OJson>;

template <class R>
constexpr bool array_exact_length() {
  if constexpr (requires { R::kArrayExactLength; }) {
    return R::kArrayExactLength;
  } else {
    return false;
  }
}

// A field's failure as the record reports it: the reader's text as it is, or for staff with the field named.
inline Error field_failure(Error inner, std::string_view key) {
  return staff_wording() ? staff_in_field(std::move(inner), key) : std::move(inner);
}

}  // namespace record_detail

// Reads record R from a JSON value (object or array form).
template <JsonRecord R, class J>
Result<R> read_record(const J& v) {
  using namespace record_detail;
  const auto& slots = table<R, J>();
  R r{};
  std::string expected_struct = fmt::format("struct {}", R::kRecordName);
  if (v.is_object()) {
    std::vector<bool> seen(slots.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].key != key) continue;
        if (seen[i]) return fail(duplicate_field(key));
        seen[i] = true;
        if (auto read = slots[i].read(r, it.value()); !read) return fail(field_failure(std::move(read.error()), key));
        break;
      }
    }
    for (size_t i = 0; i < slots.size(); ++i) {
      if (seen[i]) continue;
      if (slots[i].presence == Presence::required) return fail(missing_field(slots[i].key));
      slots[i].fill(r);
    }
    return r;
  }
  if (v.is_array()) {
    size_t n = v.size();
    for (size_t i = 0; i < slots.size(); ++i) {
      if (i < n) {
        if (auto read = slots[i].read(r, v[i]); !read) return fail(field_failure(std::move(read.error()), slots[i].key));
      } else if (slots[i].presence == Presence::required || array_exact_length<R>()) {
        if (staff_wording()) return fail("liste {} öğe içeriyor; en az {} öğe gerekli", n, i + 1);
        return fail("invalid length {}, expected {} with {} elements", i, expected_struct, slots.size());
      } else {
        slots[i].fill(r);
      }
    }
    if (n > slots.size()) {
      if (staff_wording()) return fail("liste {} öğe içeriyor; en fazla {} öğe olabilir", n, slots.size());
      return fail("invalid length {}, expected fewer elements in array", n);
    }
    return r;
  }
  return std::unexpected(invalid_type(v, expected_struct));
}

// Writes record R as an object with every field in declared order (absent optionals as null).
template <JsonRecord R>
OJson write_record(const R& r) {
  record_detail::Writer w;
  w.record = &r;
  R::fields(w);
  return std::move(w.out);
}

// ---- value types ----

template <>
struct JsonValue<std::string> {
  static constexpr std::string_view expected() { return "a string"; }
  template <class J>
  static Result<std::string> read(const J& v) {
    if (!v.is_string()) return std::unexpected(record_detail::invalid_type(v, expected()));
    return v.template get<std::string>();
  }
  static OJson write(const std::string& s) { return OJson(s); }
};

template <>
struct JsonValue<bool> {
  static constexpr std::string_view expected() { return "a boolean"; }
  template <class J>
  static Result<bool> read(const J& v) {
    if (!v.is_boolean()) return std::unexpected(record_detail::invalid_type(v, expected()));
    return v.template get<bool>();
  }
  static OJson write(bool b) { return OJson(b); }
};

template <>
struct JsonValue<double> {
  static constexpr std::string_view expected() { return "f64"; }
  template <class J>
  static Result<double> read(const J& v) {
    if (!v.is_number()) return std::unexpected(record_detail::invalid_type(v, expected()));
    return v.template get<double>();
  }
  static OJson write(double d) { return std::isfinite(d) ? OJson(d) : OJson(nullptr); }
};

#define MORVIKA_JSON_INTEGER(T, NAME)                             \
  template <>                                                     \
  struct JsonValue<T> {                                           \
    static constexpr std::string_view expected() { return NAME; } \
    template <class J>                                            \
    static Result<T> read(const J& v) {                           \
      return record_detail::read_integer<T>(v, expected());       \
    }                                                             \
    static OJson write(T x) { return OJson(x); }                  \
  };
MORVIKA_JSON_INTEGER(std::int64_t, "i64")
MORVIKA_JSON_INTEGER(std::int32_t, "i32")
MORVIKA_JSON_INTEGER(std::uint64_t, "u64")
MORVIKA_JSON_INTEGER(std::uint32_t, "u32")
MORVIKA_JSON_INTEGER(std::uint16_t, "u16")
MORVIKA_JSON_INTEGER(std::uint8_t, "u8")
#undef MORVIKA_JSON_INTEGER

template <class T>
struct JsonValue<std::vector<T>> {
  static constexpr std::string_view expected() { return "a sequence"; }
  template <class J>
  static Result<std::vector<T>> read(const J& v) {
    if (!v.is_array()) return std::unexpected(record_detail::invalid_type(v, expected()));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto element = JsonValue<T>::read(e);
      if (!element) {
        if (!record_detail::staff_wording()) return std::unexpected(std::move(element.error()));
        return std::unexpected(record_detail::staff_in_element(std::move(element.error()), out.size()));
      }
      out.push_back(std::move(*element));
    }
    return out;
  }
  static OJson write(const std::vector<T>& xs) {
    OJson a = OJson::array();
    for (const auto& x : xs) a.push_back(JsonValue<T>::write(x));
    return a;
  }
};

// A raw JSON value kept as it is.
template <>
struct JsonValue<Json> {
  static constexpr std::string_view expected() { return "any valid JSON value"; }
  template <class J>
  static Result<Json> read(const J& v) {
    return Json(v);
  }
  static OJson write(const Json& j) { return OJson(j); }
};

// A value that may be absent: null when absent, on reading and on writing.
template <class T>
struct JsonValue<std::optional<T>> {
  template <class J>
  static Result<std::optional<T>> read(const J& v) {
    if (v.is_null()) return std::optional<T>();
    return std::optional<T>(TRY(JsonValue<T>::read(v)));
  }
  static OJson write(const std::optional<T>& o) { return o ? JsonValue<T>::write(*o) : OJson(nullptr); }
};

template <JsonRecord R>
struct JsonValue<R> {
  template <class J>
  static Result<R> read(const J& v) {
    return read_record<R>(v);
  }
  static OJson write(const R& r) { return write_record(r); }
};

// T read from JSON text in document order, so that a repeated known key refuses the value (stored JSON
// columns and files).
template <class T>
Result<T> read_json_text(std::string_view text) {
  return JsonValue<T>::read(TRY(parse_json_document(text)));
}

// The written form of a value as the system's own JSON holds it: every object's keys in ascending byte
// order (records written into outbox payloads take this form instead of their declared order).
template <class T>
Json write_sorted(const T& v) {
  return Json(JsonValue<T>::write(v));
}

}  // namespace morvika
