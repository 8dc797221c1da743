// Where interface events go: the window shell delivers each to every window's page and then to the
// application's own listeners; the test bridge streams them; tests record them.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika::app {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // `payload_json` is JSON text. Safe to call from any thread.
  virtual Status emit(std::string_view event, std::string_view payload_json) = 0;
};

// The window shell's rule for event names: non-empty, ASCII letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);
// The refusal of a name that breaks the rule, "gecersiz olay adi: {}", the name escaped and cut (quote_for_log):
// it comes from the page and may be megabytes long or hold control characters.
std::string invalid_event_name_text(std::string_view name);

}  // namespace morvika::app
