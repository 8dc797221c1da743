// Sending one backup file to the cloud back end.
#pragma once

#include <chrono>
#include <filesystem>

#include "config/config.hpp"
#include "util/http.hpp"

namespace morvika::pos {

inline constexpr std::chrono::seconds kBackupUploadTimeout{60};

// Posts the whole file to "{api_base}/api/v1/pos/backup" with the device token, its name, digest and the
// upload time in headers. Does nothing without a cloud configuration or for an empty file. Reports only
// through the log; a failed upload is not repeated (the next backup is uploaded on its own).
void upload_backup(const config::Config& config, const std::filesystem::path& backup_path, HttpClient& client);

}  // namespace morvika::pos
