/*
 * Builds coded error texts and takes them apart again, applying the same code check in both
 * directions, so a text built here is also recognised here.
 */
#include "pos/pos_error.hpp"

#include <fmt/format.h>

namespace morvika::pos {
namespace {

bool is_code(std::string_view code) {
  if (code.empty()) return false;
  for (char c : code) {
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

}  // namespace

std::string pos_err_text(std::string_view code, std::string_view message) {
  MORVIKA_VERIFY(is_code(code), "an interface error code is upper-case letters and underscores");
  return fmt::format("{}{}:{}", kPosErrPrefix, code, message);
}

Error pos_error(std::string_view code, std::string_view message) {
  return Error(pos_err_text(code, message));
}

std::optional<PosErrParts> split_pos_err(std::string_view text) {
  if (!text.starts_with(kPosErrPrefix)) return std::nullopt;
  std::string_view rest = text.substr(kPosErrPrefix.size());
  // A code cannot hold a colon, so the first one ends it and later ones belong to the message:
  // "POS_ERR:DAY_CLOSED:a:b" gives "DAY_CLOSED" and "a:b".
  auto colon = rest.find(':');
  if (colon == std::string_view::npos || !is_code(rest.substr(0, colon))) return std::nullopt;
  return PosErrParts{rest.substr(0, colon), rest.substr(colon + 1)};
}

}  // namespace morvika::pos
