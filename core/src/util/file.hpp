// Whole-file reads and writes with errors as values.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika {

// The whole file as bytes; the error names the OS failure.
Result<std::string> read_file(const std::filesystem::path& path);

// What the application's own files and directories are given: the point-of-sale data holds PIN hashes,
// customer accounts and every sale, so nobody but the user may read any of it.
inline constexpr int kPrivateFileMode = 0600;
inline constexpr int kPrivateDirMode = 0700;

// Creates or truncates the file and writes `data`. A newly created file gets `mode` (private by default).
Status write_file(const std::filesystem::path& path, std::string_view data, int mode = kPrivateFileMode);

// Makes files and directories the process creates private from here on (umask 077), whatever mode the
// code creating them asks for.
void restrict_new_file_modes();

// Creates `dir` with its missing parents, each new directory 0700. An existing directory is left as it is.
Status create_private_dirs(const std::filesystem::path& dir);

// Removes the group and other permission bits of `root` and of every directory and file below it (0755
// becomes 0700, 0644 becomes 0600). Symbolic links, the root included, are neither followed nor changed;
// entries that cannot be opened are skipped. Answers how many entries were changed.
std::size_t tighten_private_tree(const std::filesystem::path& root);

// True when `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

}  // namespace morvika
