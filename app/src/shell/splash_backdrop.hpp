// What the splash window shows before its page has painted once. The web engine paints a page only after
// its process has started and laid the page out, and until then the window would show the toolkit's empty
// background (on a busy machine, for as long as the splash lasts). The window therefore paints the splash
// page's panel and logo itself, from the same embedded artwork, under the web view: the first frame
// already carries the logo, and the page, once painted, covers it with the same picture in motion.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace morvika::app::shell {

// The splash page's logo among the embedded assets.
inline constexpr std::string_view kSplashLogoAsset = "/brand/morvika-animasyon.svg";

// Paints the panel (and the logo, when `logo_svg` renders) on `window` below its child. `see_through`: the
// window has a transparent visual, so what lies outside the panel's rounded corners stays transparent.
void paint_splash_backdrop(GtkWidget* window, std::string_view logo_svg, bool see_through);

}  // namespace morvika::app::shell
