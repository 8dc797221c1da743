// Menu commands: a manager edits categories and items on the device (each change queued for the cloud and
// followed by a background sync), and the product image cache is warmed and read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app_context.hpp"
#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_menu_commands(CommandTable& table);

// Queues one warm-up run of the product image cache over the pending items (all of them, or those listed),
// into "urun-gorsel" in the application's cache directory, on the cache's own workers, and returns at once;
// each cached picture is announced as "menu:image-ready" {"id","path"}. Problems go to standard error.
void menu_images_warm(AppContext& ctx, const std::optional<std::vector<std::int64_t>>& ids);

}  // namespace morvika::app
