#include "pos/backup/upload.hpp"

#include "config/token_check.hpp"
#include "logging/log.hpp"
#include "pos/backup/backup.hpp"
#include "pos/sync/cloud_request.hpp"
#include "util/crypto.hpp"
#include "util/file.hpp"
#include "util/header_check.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::backup";

// The file name as a header value. A name that is not UTF-8, or that holds control characters (which would
// break the header apart), goes as "backup.db".
std::string header_file_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (!is_valid_utf8(name) || !is_header_safe(name)) return "backup.db";
  return name;
}

// Whether the answer reports the backup as stored. A body that is not the cloud's object (a captive portal's
// page, `[1,2,3]`) fails with the shared acceptance rule's words: the upload did not happen, and the log says so.
Result<bool> accepted(const HttpResponse& response) {
  Json body = TRY(parse_cloud_acceptance(response));
  auto ok = body.find("ok");
  return ok != body.end() && ok->is_boolean() && ok->get<bool>();
}

Status send_backup(const config::Config& config, const std::filesystem::path& path, HttpClient& client, bool& sent) {
  auto bytes = read_file(path);
  if (!bytes) return fail("yedek okunamadı ({}): {}", path.string(), bytes.error().chain());
  if (bytes->empty()) return {};

  auto token = config::checked_device_token(config.device_token);
  if (!token) return fail("yedek yükleme isteği başarısız: {}", token.error().chain());

  HttpRequest request;
  request.method = "POST";
  request.url = join_url(config.api_base, "/api/v1/pos/backup");
  request.timeout = kBackupUploadTimeout;
  // A write is delivered only by a 2xx of the address it was sent to: a redirect (a captive portal's) is a
  // failed upload, never a GET of another page.
  request.follow_redirects = false;
  request.bearer(*token)
      .header("Content-Type", "application/octet-stream")
      .header("X-Backup-Filename", header_file_name(path))
      // The digest of the bytes sent, not of a second reading of the path, which may meet another file.
      .header("X-Backup-Sha256", sha256_hex(*bytes))
      .header("X-Backup-Taken-At", now_store());
  request.body = std::move(*bytes);

  auto response = client.send(request);
  if (!response) return fail("yedek yükleme isteği başarısız: {}", response.error().chain());
  if (!response->ok()) return fail("yedek yükleme sunucu hatası: HTTP {}", response->status);
  auto stored = accepted(*response);
  if (!stored) return fail("yedek yükleme yanıtı okunamadı: {}", stored.error().chain());
  sent = *stored;
  return {};
}

}  // namespace

void upload_backup(const config::Config& config, const std::filesystem::path& backup_path, HttpClient& client) {
  if (!config::is_cloud_configured(config)) return;
  bool sent = false;
  if (auto done = send_backup(config, backup_path, client, sent); !done) {
    log::warn(kLogTarget, "S041b(c): yedek bulut yükleme hatası: {}", done.error().chain());
    return;
  }
  if (sent) log::debug(kLogTarget, "S041b(c): yedek buluta yüklendi: {}", backup_path.string());
}

}  // namespace morvika::pos
