/*
 * Checks event names byte by byte and words the refusal of a bad one.
 */
#include "event_emitter.hpp"

#include "util/input_check.hpp"

namespace morvika::app {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // A UTF-8 letter such as "ş" fails on its first byte, whatever the locale.
    if (!is_ascii_alnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

std::string invalid_event_name_text(std::string_view name) {
  return "gecersiz olay adi: " + quote_for_log(name);
}

}  // namespace morvika::app
