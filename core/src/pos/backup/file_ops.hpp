// File operations the backup and restore code shares: error values from the OS, a copy that reaches the
// disk before it is trusted, and local-time stamps for file names.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "util/clock.hpp"
#include "util/result.hpp"

namespace morvika::pos::backup_detail {

namespace fs = std::filesystem;

// "No such file or directory (os error 2)".
Error io_error(const std::error_code& ec);
Error errno_error(int err);

// Copies `src` to `dst` (created or truncated), flushes it to the disk and, with `mode` set, gives it those
// permission bits. A partial copy is left for the caller to remove.
Status copy_file_synced(const fs::path& src, const fs::path& dst, std::optional<mode_t> mode = std::nullopt);

// Flushes a directory's entries (a rename in it) to the disk.
Status sync_directory(const fs::path& dir);

// The permission bits of a file (links followed), or none.
std::optional<mode_t> file_mode(const fs::path& path);

// `t` in the machine's local time zone, formatted with strftime's `format`.
std::string local_time_text(SysTime t, const char* format);

}  // namespace morvika::pos::backup_detail
