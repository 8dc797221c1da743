/*
 * Parses JSON text into a print document, and separately turns a single JSON value into the text
 * that gets printed.
 */
#include "printer/payload.hpp"

namespace morvika::printer {

Result<Payload> payload_from_json_text(std::string_view text) {
  OJson document = TRY(parse_json_document(text));
  return read_record<Payload>(document);
}

std::string json_value_text(const std::optional<Json>& value) {
  if (!value || value->is_null()) return {};
  if (value->is_string()) return value->get<std::string>();
  return to_text(*value);
}

}  // namespace morvika::printer
