/*
 * Checks upload_backup, which sends one backup file to the cloud in a single POST. The tests judge
 * it by two things: the requests a local fake server recorded, and the lines logged under the
 * backup target. They cover the headers and body, the reading of good and bad answers, the cases
 * where nothing may be sent, and failures before an answer arrives.
 */
#include "pos/backup/upload.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_cloud.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "util/crypto.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::FakeCloud;
using testing::ScopedLogCapture;
using testing::TempDir;

using namespace std::string_view_literals;
// Binary, with a NUL byte: the body goes unchanged.
constexpr std::string_view kBody = "SQLite format 3\0 yedek icerigi"sv;

class UploadBackup : public ::testing::Test {
 protected:
  UploadBackup() {
    // The quarter second must survive into the X-Backup-Taken-At header.
    set_clock(std::make_shared<ManualClock>(*parse_rfc3339("2025-03-07T11:05:30.250Z")));
    // The length is passed along because a string built from the pointer alone would stop at the
    // NUL byte.
    testing::write_text(file_, std::string(kBody.data(), kBody.size()));
    // The request path is still expected to start with a single slash, so extra slashes at the end
    // of the base address must be dropped.
    config_.api_base = cloud_.base_url() + "//";
    config_.device_token = "cihaz-jetonu";
  }
  ~UploadBackup() override { set_clock(nullptr); }

  // The backup target's lines only (the HTTP layer may log too).
  std::vector<std::string> lines(const ScopedLogCapture& logs) const {
    // The target must stay equal to the one the backup code logs under. If the two differed, this
    // list would be empty and the tests that expect no lines would pass without checking anything.
    std::vector<std::string> out;
    for (const auto& e : logs.events())
      if (e.target == "durnavi_agent_core::pos::backup")
        out.push_back(std::string(log::level_name(e.level)) + " " + e.message);
    return out;
  }

  FakeCloud cloud_;
  TempDir dir_;
  // Built from dir_, which therefore has to be declared before it.
  fs::path file_ = dir_ / "pos-2025-03-07-1405.db";
  config::Config config_;
  std::shared_ptr<HttpClient> client_ = make_http_client();
};

TEST_F(UploadBackup, PostsTheFileWithItsHeadersAndReadsTheAnswer) {
  struct Case {
    const char* name;
    CannedResponse response;
    std::vector<std::string> logged;
  };
  // The status is judged before the body: a 500 saying "ok":true is still an error, and a 302 is
  // reported and not followed. Among the 2xx answers, only a JSON object with a true boolean logs
  // success. A false value, the text "true" and an empty 204 log nothing, while a body that is not
  // a JSON object gives a warning.
  const Case cases[] = {
      {"created and ok", {201, R"({"ok":true,"id":7})"}, {"DEBUG S041b(c): yedek buluta yüklendi: " + file_.string()}},
      {"ok false", {200, R"({"ok":false})"}, {}},
      {"a portal's page",
       {200, "<html><body>Giriş yapın</body></html>", "text/html"},
       {"WARN S041b(c): yedek bulut yükleme hatası: yedek yükleme yanıtı okunamadı: bulut yanıtı okunamadı (geçerli "
        "JSON değil)"}},
      {"a list", {200, "[1,2,3]"},
       {"WARN S041b(c): yedek bulut yükleme hatası: yedek yükleme yanıtı okunamadı: bulut yanıtı okunamadı (JSON "
        "nesnesi değil)"}},
      {"a redirect to a portal",
       {302, "", "text/html", {{"Location", "http://127.0.0.1:9/portal"}}},
       {"WARN S041b(c): yedek bulut yükleme hatası: yedek yükleme sunucu hatası: HTTP 302"}},
      {"no content", {204, ""}, {}},
      {"ok as text", {200, R"({"ok":"true"})"}, {}},
      {"server error",
       {500, R"({"ok":true})"},
       {"WARN S041b(c): yedek bulut yükleme hatası: yedek yükleme sunucu hatası: HTTP 500"}},
  };
  for (const auto& c : cases) {
    // A new server for each row starts with no recorded requests, so the count of exactly one
    // below also shows that a failed upload is not repeated.
    FakeCloud cloud;
    cloud.on("POST", "/api/v1/pos/backup", c.response);
    config_.api_base = cloud.base_url() + "//";
    ScopedLogCapture logs;
    upload_backup(config_, file_, *client_);

    auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST") << c.name;
    EXPECT_EQ(r.path, "/api/v1/pos/backup") << c.name;
    EXPECT_EQ(r.header("Authorization"), "Bearer cihaz-jetonu") << c.name;
    EXPECT_EQ(r.header("Content-Type"), "application/octet-stream") << c.name;
    EXPECT_EQ(r.header("X-Backup-Filename"), "pos-2025-03-07-1405.db") << c.name;
    EXPECT_EQ(r.header("X-Backup-Sha256"), sha256_hex(kBody)) << c.name;
    EXPECT_EQ(r.header("X-Backup-Taken-At"), "2025-03-07T11:05:30.250+00:00") << c.name;
    EXPECT_EQ(r.body, std::string(kBody.data(), kBody.size())) << c.name;
    EXPECT_EQ(lines(logs), c.logged) << c.name;
  }
}

TEST_F(UploadBackup, SendsNothingWithoutACloudConfigurationOrForAnEmptyFile) {
  // The server would accept an upload, so a request sent by mistake would be recorded and logged
  // as a success.
  cloud_.on("POST", "/api/v1/pos/backup", CannedResponse{201, R"({"ok":true})"});
  ScopedLogCapture logs;

  config::Config no_token = config_;
  // A token or address made only of blanks counts as missing.
  no_token.device_token = "  ";
  upload_backup(no_token, file_, *client_);
  config::Config no_base = config_;
  no_base.api_base = " ";
  upload_backup(no_base, file_, *client_);
  fs::path empty = dir_ / "pos-bos.db";
  testing::write_text(empty, "");
  upload_backup(config_, empty, *client_);

  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_TRUE(lines(logs).empty());
}

TEST_F(UploadBackup, AFileGoneBeforeTheUploadAndAnUnreachableServerAreWarnings) {
  ScopedLogCapture logs;
  fs::path gone = dir_ / "pos-silindi.db";
  // A file that is missing gives a warning, unlike the empty file above, which is skipped
  // silently.
  upload_backup(config_, gone, *client_);
  EXPECT_EQ(lines(logs), std::vector<std::string>{fmt::format(
                             "WARN S041b(c): yedek bulut yükleme hatası: yedek okunamadı ({}): böyle bir dosya ya da "
                             "dizin yok (sistem hata kodu 2)",
                             gone.string())});

  logs.clear();
  // Starts a server only to learn a free port, then destroys it at the end of the block, so that
  // nothing listens there when the upload connects.
  int closed_port = 0;
  {
    FakeCloud gone_cloud;
    closed_port = gone_cloud.port();
  }
  config_.api_base = fmt::format("http://127.0.0.1:{}", closed_port);
  upload_backup(config_, file_, *client_);
  auto logged = lines(logs);
  ASSERT_EQ(logged.size(), 1u);
  // Only the beginning is compared, because the rest depends on how the connection failed.
  EXPECT_TRUE(logged[0].starts_with("WARN S041b(c): yedek bulut yükleme hatası: yedek yükleme isteği başarısız: "))
      << logged[0];
}

}  // namespace
}  // namespace morvika::pos
