// The compiled-in context the window shell is built from: the configuration, the resolved capability list
// and the embedded interface. Built once at start-up, before the event loop runs.
#pragma once

#include "app_config/app_config.hpp"
#include "app_config/capabilities.hpp"
#include "assets/asset_table.hpp"

namespace morvika::app {

struct GeneratedContext {
  AppConfig config;
  Acl acl;
  const AssetTable* assets = nullptr;
};

// Reads the configuration, resolves the capabilities and checks that every window's page is embedded.
Result<GeneratedContext> generated_context();

}  // namespace morvika::app
