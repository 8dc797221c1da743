#include "pos/reports/eod_json.hpp"

#include <charconv>
#include <cmath>
#include <set>

namespace morvika::pos {
namespace {

// The magnitudes written in plain notation: [1e-5, 1e16).
constexpr double kPlainLow = 1e-5;
constexpr double kPlainHigh = 1e16;

void append_string(std::string& out, const std::string& s) {
  // nlohmann's escaping is the report's: \" \\ \b \f \n \r \t, other controls as \u00xx in lower case,
  // everything else (the slash and UTF-8 letters included) as it is.
  out += OJson(s).dump(-1, ' ', false, OJson::error_handler_t::replace);
}

void append_value(std::string& out, const OJson& v) {
  switch (v.type()) {
    case OJson::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, it.key());
        out.push_back(':');
        append_value(out, it.value());
      }
      out.push_back('}');
      return;
    }
    case OJson::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, e);
      }
      out.push_back(']');
      return;
    }
    case OJson::value_t::number_float: out += report_decimal_text(v.get<double>()); return;
    case OJson::value_t::string: append_string(out, v.get_ref<const std::string&>()); return;
    default: out += v.dump(); return;
  }
}

// A key given twice in one record object makes the text unreadable, known or not. (Repeated known keys are
// also refused by the record reader; unknown ones it would skip.)
Status refuse_repeated_keys(const OJson& obj) {
  if (!obj.is_object()) return {};
  std::set<std::string_view> seen;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!seen.insert(it.key()).second) return fail("duplicate field `{}`", it.key());
  }
  return {};
}

// Every object that is read as a record: the report, the elements of its lists and `seating`. Values of
// unknown keys are skipped whole, whatever they hold.
Status refuse_repeated_keys_in_report(const OJson& report) {
  TRY(refuse_repeated_keys(report));
  if (!report.is_object()) return {};
  static const std::set<std::string_view> kLists = {
      "products", "meal_card_providers", "personnel_items", "bedelsiz_items", "refunds",    "cross_day_refunds",
      "shifts",   "vat_breakdown",       "tips_by_staff",   "waste_items",    "write_offs", "unverified_payments"};
  for (auto it = report.begin(); it != report.end(); ++it) {
    if (it.key() == "seating") TRY(refuse_repeated_keys(it.value()));
    if (!kLists.contains(it.key()) || !it.value().is_array()) continue;
    for (const auto& element : it.value()) TRY(refuse_repeated_keys(element));
  }
  return {};
}

}  // namespace

std::string report_decimal_text(double v) {
  if (!std::isfinite(v)) return "null";
  const bool negative = std::signbit(v);
  const double magnitude = std::fabs(v);
  std::string out = negative ? "-" : "";
  if (magnitude == 0) return out + "0.0";

  // The shortest digits that read back as the same double, and the decimal exponent of the first one.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  if (magnitude >= kPlainLow && magnitude < kPlainHigh) {
    if (exponent < 0) return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    const size_t int_len = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= int_len) return out + digits + std::string(int_len - digits.size(), '0') + ".0";
    return out + digits.substr(0, int_len) + "." + digits.substr(int_len);
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) out += "." + digits.substr(1);
  return out + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
}

std::string report_compact_text(const OJson& value) {
  std::string out;
  append_value(out, value);
  return out;
}

OJson end_of_day_report_value(const EndOfDayReport& report) {
  return write_record(report);
}

std::string end_of_day_report_to_json(const EndOfDayReport& report) {
  return report_compact_text(end_of_day_report_value(report));
}

Result<EndOfDayReport> end_of_day_report_from_json(std::string_view text) {
  OJson doc = TRY(parse_json_document(text));
  TRY(refuse_repeated_keys_in_report(doc));
  return read_record<EndOfDayReport>(doc);
}

}  // namespace morvika::pos
