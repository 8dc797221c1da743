// Whole-file reads and writes with errors as values.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika {

// The whole file as bytes; the error names the OS failure.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes `data`. With `mode` set, a newly created file gets that mode.
Status write_file(const std::filesystem::path& path, std::string_view data, int mode = 0666);

// True when `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

}  // namespace morvika
