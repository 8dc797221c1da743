#include "util/json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "util/input_check.hpp"
#include "util/text.hpp"

namespace morvika {
namespace {

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the rest names line and column.
std::string strip_exception_id(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string_view::npos) return std::string(what.substr(close + 2));
  }
  return std::string(what);
}

// nlohmann's id of a number that no double holds (1e999).
constexpr int kNumberOverflow = 406;

// What nlohmann's parser asks of a SAX handler building values of type J, and how a handler here takes a
// parse error: its text, without the exception's id, and the end of the parse. A number beyond any double is
// well-formed JSON, so the parser's position says nothing of it: it is named in Turkish, escaped and cut.
template <class J>
struct SaxBase {
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  std::string error;
  // Whether a malformed text is told in Turkish (a request's body, which staff and the page get to read)
  // rather than in the parser's own words (files, whose errors go to the log).
  bool worded = false;

  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) {
    if (ex.id == kNumberOverflow) {
      error = fmt::format("sayı sınır dışında: {}", quote_for_log(token));
    } else if (!worded) {
      error = strip_exception_id(ex.what());
    } else if (token.empty() || std::string_view(ex.what()).find("end of input") != std::string_view::npos) {
      error = fmt::format("metin {}. baytta yarıda bitti", position);
    } else {
      error = fmt::format("{}. baytta beklenmeyen {}", position, quote_for_log(token, 40));
    }
    return false;
  }
};

// Builds an ordered value that keeps repeated member names, in document order.
class KeepAllSax : public SaxBase<OJson> {
 public:
  OJson root;

  bool null() { return put(OJson(nullptr)); }
  bool boolean(bool v) { return put(OJson(v)); }
  bool number_integer(number_integer_t v) { return put(OJson(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(OJson(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(OJson(v)); }
  bool string(string_t& v) { return put(OJson(std::move(v))); }
  bool binary(binary_t& v) { return put(OJson::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(OJson::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(OJson::array()); }
  bool end_array() { return close(); }
  bool key(string_t& k) {
    auto& members = static_cast<std::vector<std::pair<const std::string, OJson>>&>(
        stack_.back()->get_ref<OJson::object_t&>());
    members.emplace_back(std::move(k), OJson());
    pending_ = &members.back().second;
    return true;
  }

 private:
  std::vector<OJson*> stack_;
  OJson* pending_ = nullptr;

  OJson* slot() {
    if (stack_.empty()) return &root;
    OJson* top = stack_.back();
    if (top->is_array()) {
      top->get_ref<OJson::array_t&>().emplace_back();
      return &top->get_ref<OJson::array_t&>().back();
    }
    return pending_;
  }
  bool put(OJson v) {
    *slot() = std::move(v);
    return true;
  }
  bool open(OJson v) {
    OJson* s = slot();
    *s = std::move(v);
    stack_.push_back(s);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

// Builds the value as nlohmann's own parser does, but only down to `max_depth`: a deeper array or object is
// walked without being kept, and a null is put where it began.
class BoundedSax : public SaxBase<Json> {
 public:
  BoundedSax(Json& root, std::size_t max_depth) : dom_(root, false), max_depth_(max_depth) { worded = true; }

  bool too_deep = false;

  bool null() { return skipping() || dom_.null(); }
  bool boolean(bool v) { return skipping() || dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return skipping() || dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return skipping() || dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return skipping() || dom_.number_float(v, s); }
  bool string(string_t& v) { return skipping() || dom_.string(v); }
  bool binary(binary_t& v) { return skipping() || dom_.binary(v); }
  bool key(string_t& k) { return skipping() || dom_.key(k); }
  bool start_object(std::size_t n) { return open() || dom_.start_object(n); }
  bool start_array(std::size_t n) { return open() || dom_.start_array(n); }
  bool end_object() { return close() || dom_.end_object(); }
  bool end_array() { return close() || dom_.end_array(); }

 private:
  bool skipping() const { return skipped_ > 0; }
  // True when the container is not built: it lies below the bound.
  bool open() {
    if (skipped_ > 0) {
      ++skipped_;
      return true;
    }
    if (depth_ < max_depth_) {
      ++depth_;
      return false;
    }
    too_deep = true;
    skipped_ = 1;
    dom_.null();
    return true;
  }
  bool close() {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    --depth_;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::size_t skipped_ = 0;
};

}  // namespace

std::string too_deep_error(std::size_t max_depth) {
  return fmt::format("istek çok derin iç içe (en fazla {} düzey)", max_depth);
}

Result<BoundedJson> parse_json_within(std::string_view text, std::size_t max_depth) {
  BoundedJson out;
  BoundedSax sax(out.value, max_depth);
  bool ok = false;
  try {
    ok = Json::sax_parse(text, &sax);
  } catch (const Json::exception& e) {
    return fail(strip_exception_id(e.what()));
  }
  if (!ok) return fail(sax.error.empty() ? std::string("geçerli JSON değil") : sax.error);
  out.too_deep = sax.too_deep;
  return out;
}

Result<Json> parse_request_json(std::string_view text) {
  BoundedJson parsed = TRY(parse_json_within(text, kMaxRequestDepth));
  if (parsed.too_deep) return fail(too_deep_error(kMaxRequestDepth));
  return std::move(parsed.value);
}

std::string to_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string to_text(const OJson& v) { return v.dump(-1, ' ', false, OJson::error_handler_t::replace); }
std::string to_pretty_text(const OJson& v, int indent) {
  return v.dump(indent, ' ', false, OJson::error_handler_t::replace);
}

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(strip_exception_id(e.what()));
  }
}

Result<OJson> parse_json_document(std::string_view text) {
  KeepAllSax sax;
  bool ok = false;
  try {
    ok = OJson::sax_parse(text, &sax);
  } catch (const OJson::exception& e) {
    return fail(strip_exception_id(e.what()));
  }
  if (!ok) return fail(sax.error.empty() ? std::string("parse error") : sax.error);
  return std::move(sax.root);
}

std::string format_decimal(double v) {
  if (!std::isfinite(v)) return "null";
  return OJson(v).dump();
}

std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_string_value(std::string_view s) {
  // A reader error names the value it refused, and the page gets the error back: a text of megabytes is
  // named by its beginning only.
  constexpr std::size_t kMaxShownChars = 200;
  std::size_t end = 0;
  for (std::size_t chars = 0; end < s.size() && chars < kMaxShownChars; ++chars) {
    char32_t cp = 0;
    std::size_t len = decode_utf8_at(s, end, cp);
    end += len == 0 ? 1 : len;
  }
  std::string quoted = debug_quote(s.substr(0, end));
  if (end < s.size()) quoted.insert(quoted.size() - 1, "…");
  return "string " + quoted;
}

}  // namespace morvika
