// The interface bundle embedded into this program.
#pragma once

#include "assets/asset_table.hpp"

namespace morvika::app {

const AssetTable& ui_asset_table();

}  // namespace morvika::app
