// Until the secret store lands, the default store keeps nothing and says so.
#include "config/device_token.hpp"
#include "logging/log.hpp"

namespace morvika::config {
namespace {

class NoSecretStore final : public DeviceTokenStore {
 public:
  Result<std::optional<std::string>> load() override { return std::optional<std::string>(); }
  void store(std::string_view) override {
    log::warn("durnavi_agent_core::config::secret_store", "device token saklanamadi: gizli depo yok");
  }
};

}  // namespace

std::shared_ptr<DeviceTokenStore> default_device_token_store() { return std::make_shared<NoSecretStore>(); }

}  // namespace morvika::config
