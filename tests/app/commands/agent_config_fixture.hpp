// The agent commands' fixture: the command fixture with the device token in its encrypted file (the
// desktop's secret store unreachable, as on a till without one), and a way to pair the device.
#pragma once

#include "app/command_fixture.hpp"
#include "config/config.hpp"
#include "config/device_token.hpp"
#include "config/paths.hpp"
#include "config/secret_store.hpp"
#include "support/fake_secret_store.hpp"

namespace morvika::testing {

class AgentConfigFixture : public CommandFixture {
 protected:
  AgentConfigFixture() {
    secrets->open_error = "oturum D-Bus'i yok";
    write_text(home.home() / "machine-id", "4f1c2a9e0b7d4c3e8a6f5b2d1c0e9f87\n");
    config::KeyringTokenStore::Options options;
    options.secrets = secrets;
    options.binding.machine_id_files = {home.home() / "machine-id"};
    tokens = std::make_shared<config::KeyringTokenStore>(options);
    config::set_device_token_store(tokens);
  }
  ~AgentConfigFixture() override { config::set_device_token_store(nullptr); }

  // A device paired with the cloud at `api_base`: config.json, the token in its file, the agent running on
  // the configuration read back.
  void pair(const std::string& api_base) {
    config::Config c;
    c.api_base = api_base;
    c.device_token = "cihaz-jetonu";
    c.printer = {"dry_run", std::nullopt, 9100, std::nullopt, std::nullopt};
    ASSERT_TRUE(config::save_config_file(c).has_value());
    agent::agent_set_config(*ctx.agent, config::load_config_file().value().value());
  }

  std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
  std::shared_ptr<config::KeyringTokenStore> tokens;
};

}  // namespace morvika::testing
