/*
 * The file check comes first, so the token store is asked only once config.json is found; a store
 * error, unlike an empty answer or blank token, counts as present.
 */
#include "config/config_presence.hpp"

#include <filesystem>
#include <system_error>

#include "config/device_token.hpp"
#include "config/paths.hpp"

namespace morvika::config {
namespace {

bool is_blank(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

}  // namespace

bool config_and_token_present() {
  std::error_code ec;
  if (!std::filesystem::exists(config_file_path(), ec) || ec) return false;
  auto token = load_device_token();
  if (!token) return true;
  return token->has_value() && !is_blank(**token);
}

}  // namespace morvika::config
