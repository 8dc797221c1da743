// Opening files, folders and addresses with the desktop's default handler: the page's
// "plugin:opener|open_path" and "plugin:opener|open_url", and the folder commands. Everything goes to the
// window shell's default-handler launch (GIO), which starts the handler the desktop has registered without
// a shell in between: the text is handed over as one path or address and never read as a command.
#pragma once

#include <filesystem>
#include <string_view>

#include "app_config/capabilities.hpp"
#include "app_context.hpp"
#include "util/result.hpp"

namespace morvika::app {

inline constexpr std::string_view kOpenPathCommand = "plugin:opener|open_path";
inline constexpr std::string_view kOpenUrlCommand = "plugin:opener|open_url";

// What a refusal of the desktop is answered with; its own words (GIO's, in English) go to the log.
inline constexpr std::string_view kDesktopCouldNotOpen = "masaüstü bunu açamadı (ayrıntısı logda)";

// Hands `target` to the desktop's default handler; fails with kDesktopCouldNotOpen when the desktop refuses,
// or when there is no window shell (the test bridge).
Status open_with_desktop(AppContext& ctx, std::string_view target);

// The path is made canonical first (links resolved, "." and ".." removed; it must exist), and only then
// matched against the command's scope in the compiled-in capability list ("$CONFIG/**"), so neither a link
// inside the configuration directory nor ".." can lead out of it.
Status opener_open_path(AppContext& ctx, std::string_view path);

// Only addresses that the opener's scope in the compiled-in capability list allows (mailto, tel, http,
// https) and that hold no blank or control character.
Status opener_open_url(AppContext& ctx, std::string_view url);

// Where the scope variables point for this user, links resolved; none without a home directory.
std::optional<ScopeDirs> opener_scope_dirs();

}  // namespace morvika::app
