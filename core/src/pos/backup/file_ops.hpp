// File operations the backup and restore code shares: error values from the OS, a copy that reaches the
// disk before it is trusted, and local-time stamps for file names.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "util/clock.hpp"
#include "util/result.hpp"

namespace morvika::pos::backup_detail {

namespace fs = std::filesystem;

// The error of a failed file operation, in Turkish (error_code_text).
Error io_error(const std::error_code& ec);

// Copies the regular file `src` to a new file `dst`, private to the user (0600), and flushes it to the disk.
// Whatever held the name `dst` before is removed first, a link included, and never written through. A partial
// copy is left for the caller to remove.
Status copy_file_synced(const fs::path& src, const fs::path& dst);

// Writes `bytes` to a new file `dst`, private to the user (0600), and flushes it to the disk; what held the
// name before is removed first, as by copy_file_synced. A partial file is left for the caller to remove.
Status write_file_synced(const fs::path& dst, std::string_view bytes);

// `t` in the machine's local time zone, formatted with strftime's `format`.
std::string local_time_text(SysTime t, const char* format);
// The instant at which the machine's local clock shows that minute (the earlier one where it shows it twice);
// none for a date that does not exist or a minute skipped by a change of the clock.
std::optional<std::chrono::sys_seconds> local_minute_instant(int year, int month, int day, int hour, int minute);

}  // namespace morvika::pos::backup_detail
