// Backup and restore commands of the settings page: back up now, list and verify backups, request a
// restore, restart to apply it, and save a shared image (the end-of-day picture) to disk.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_backup_commands(CommandTable& table);

}  // namespace morvika::app
