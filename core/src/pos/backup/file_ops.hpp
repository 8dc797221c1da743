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

// Copies `src` to `dst` (created or truncated), private to the user (0600), and flushes it to the disk. A
// partial copy is left for the caller to remove.
Status copy_file_synced(const fs::path& src, const fs::path& dst);

// Flushes a file's content to the disk.
Status sync_file(const fs::path& path);

// Flushes a directory's entries (a rename in it) to the disk.
Status sync_directory(const fs::path& dir);

// Puts the complete file `temp` in place as `final` in the same directory and flushes the directory: at
// `final` there is either what was there before or all of `temp`, never a part of it.
Status rename_into_place(const fs::path& temp, const fs::path& final);

// `t` in the machine's local time zone, formatted with strftime's `format`.
std::string local_time_text(SysTime t, const char* format);

}  // namespace morvika::pos::backup_detail
