#include "config/device_token.hpp"

#include <atomic>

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

Result<std::optional<std::string>> load_device_token() { return current()->load(); }
void store_device_token(std::string_view token) { current()->store(token); }
void set_device_token_store(std::shared_ptr<DeviceTokenStore> store) { slot().store(std::move(store)); }

}  // namespace morvika::config
