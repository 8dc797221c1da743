#include "config/device_token.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "config/paths.hpp"
#include "config/token_check.hpp"
#include "util/file.hpp"
#include "util/header_check.hpp"
#include "util/text.hpp"

namespace morvika::config {
namespace {

std::atomic<std::shared_ptr<DeviceTokenStore>>& slot() {
  static std::atomic<std::shared_ptr<DeviceTokenStore>> s{nullptr};
  return s;
}

std::shared_ptr<DeviceTokenStore> current() {
  auto s = slot().load();
  if (!s) {
    s = default_device_token_store();
    std::shared_ptr<DeviceTokenStore> expected;
    if (!slot().compare_exchange_strong(expected, s)) s = expected;
  }
  return s;
}

}  // namespace

Result<std::string> checked_device_token(std::string_view token) {
  token = trim_ws(token);
  if (token.size() > kDeviceTokenMaxBytes)
    return fail("cihaz jetonu çok uzun ({} bayt; en çok {} bayt olabilir)", token.size(), kDeviceTokenMaxBytes);
  if (!is_header_safe(token)) return fail("cihaz jetonu gecersiz karakter iceriyor");
  return std::string(token);
}

Result<std::optional<std::string>> load_device_token(KeyAccess access) { return current()->load(access); }
TokenPlace store_device_token(std::string_view token) { return current()->store(token); }

std::string_view token_place_name(TokenPlace place) {
  switch (place) {
    case TokenPlace::none: return "none";
    case TokenPlace::keyring: return "keyring";
    case TokenPlace::fallback_file: return "file";
    case TokenPlace::nowhere: return "nowhere";
  }
  return "none";
}

void remove_device_token() { current()->remove(); }

Status remove_device_pairing() {
  fs::path config = config_file_path();
  std::error_code ec;
  if (fs::exists(config, ec) && ::unlink(config.c_str()) != 0) {
    int err = errno;
    return fail(Error(fmt::format("config silinemedi: {}", config.string()), os_error(err)));
  }
  current()->remove();
  return {};
}

void set_device_token_store(std::shared_ptr<DeviceTokenStore> store) { slot().store(std::move(store)); }

}  // namespace morvika::config
