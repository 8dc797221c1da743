/*
 * Turns a millisecond limit into the seconds text of a message, without trailing zeros.
 */
#include "printer/transport_limits.hpp"

#include <fmt/format.h>

namespace morvika::printer {

std::string limit_seconds_text(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  if (ms % 1000 == 0) return fmt::format("{}", ms / 1000);
  // Whole seconds have returned above, so a nonzero digit stops the trimming before the point:
  // 1500 gives "1.500", then "1.5".
  std::string text = fmt::format("{}.{:03}", ms / 1000, ms % 1000);
  while (text.back() == '0') text.pop_back();
  return text;
}

}  // namespace morvika::printer
