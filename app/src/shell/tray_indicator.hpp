// The tray icon through ayatana-appindicator (or the older appindicator), loaded at run time so that the
// program does not depend on it at link time; its menu forwards each item to the tray's decisions.
#pragma once

#include <gtk/gtk.h>

#include "app_context.hpp"
#include "app_config/app_config.hpp"

namespace morvika::app::shell {

// Builds and shows the icon with its menu. Fails when the library, one of its functions, the icon's image
// or the indicator cannot be had.
Status build_tray_indicator(AppContext& ctx, const AppConfig& config);

}  // namespace morvika::app::shell
