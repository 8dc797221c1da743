/*
 * Drives the updater's check, download and install commands against a fake update server and a
 * small script standing in as the installed program. A check reads the feed and remembers a newer
 * version, a download fetches its file beside the program, and an install verifies the signature
 * and renames it into place; each step needs the one before. The fixture signs releases with its
 * own key, and the tests compare the program's content, inode and mode before and after to prove
 * that it was replaced whole or not touched at all.
 */
#include "shell_services/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_config/app_config.hpp"
#include "dispatch/registry.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/recording_emitter.hpp"
#include "ipc.hpp"
#include "support/temp_dir.hpp"
#include "support/test_signing_key.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;

// The endpoint template from `settings()` with its placeholders filled in. A change to the target,
// the architecture or the current version there has to be made here as well.
constexpr std::string_view kFeedPath = "/morvika/updates/linux/x86_64/0.9.2";

// The inode tells a file replaced by a rename from one rewritten in place, which the content and
// mode alone cannot.
struct FileState {
  std::string content;
  ino_t inode = 0;
  mode_t mode = 0;
  friend bool operator==(const FileState&, const FileState&) = default;
};

FileState state_of(const fs::path& p) {
  // The word `struct` is needed because a function has the same name. The fields start at zero, so
  // a failed call yields inode 0 and mode 0.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type bits: 0100755 becomes 0755.
  return {testing::read_text(p), st.st_ino, st.st_mode & 07777};
}

class Updates : public ::testing::Test {
 protected:
  Updates() {
    marker = dir.path() / "calisti";
    program = dir.path() / "morvika";
    testing::write_text(program, "#!/bin/sh\necho eski\n");
    fs::permissions(program, fs::perms(0755));
    // The release is a script that would create the marker if it ran, so a missing marker proves
    // that the download was never executed.
    release = "#!/bin/sh\ntouch " + marker.string() + "\n";
    ctx.plugins = std::make_shared<PluginServices>();
    // Built in the constructor body because the settings need the server's address, the key and
    // the program path, all of which are ready by then.
    ctx.plugins->updater = std::make_shared<Updater>(settings(), make_http_client(), progress_to(events));
  }

  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoints = {cloud.base_url() + "/morvika/updates/{{target}}/{{arch}}/{{current_version}}"};
    s.pubkey = key.public_key_base64();
    s.current_version = "0.9.2";
    s.installed = program;
    s.target = "linux";
    s.arch = "x86_64";
    return s;
  }
  // The feed offers `version`, served from /dosya with the given signature.
  void offer(std::string version, std::string signature) {
    // The signature travels as base64 of the signature text, so the tests pass the plain text and
    // it is encoded here.
    Json feed = {{"version", version},
                 {"notes", "Yeni rapor ekrani"},
                 {"pub_date", "2026-03-01T09:00:00Z"},
                 {"url", cloud.base_url() + "/dosya"},
                 {"signature", base64_encode(signature)}};
    // Tests call this again to change the offer and rely on the newest answer for a path replacing
    // the earlier one.
    cloud.on("GET", std::string(kFeedPath), CannedResponse{200, to_text(feed)});
  }
  void serve(std::string bytes) {
    cloud.on("GET", "/dosya", CannedResponse{200, std::move(bytes), "application/octet-stream"});
  }

  std::string call(std::string cmd) {
    auto [slot, future] = answer_future();
    route_call(table, acl, ctx, {kMainWindow, true}, std::move(cmd), Json::object(), std::move(slot));
    auto a = future.get();
    return a ? "ok " + to_text(*a) : "err " + a.error();
  }
  // Sorted because directory order is unspecified. Besides finding the download, the list shows
  // whether a temporary file was left behind.
  std::vector<std::string> directory() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::ranges::sort(names);
    return names;
  }

  testing::TempDir dir;
  fs::path marker, program;
  std::string release;
  testing::TestSigningKey key;
  testing::FakeCloud cloud;
  std::shared_ptr<testing::RecordingEmitter> events = std::make_shared<testing::RecordingEmitter>();
  AppContext ctx;
  CommandTable table = build_command_table();
  Acl acl = compiled_acl().value();
};

TEST_F(Updates, TheFeedAnswersTheNewVersionOrNothing) {
  // A 204 means that there is no update, which is an answer of null and not an error.
  cloud.on("GET", std::string(kFeedPath), CannedResponse{204, ""});
  EXPECT_EQ(call("plugin:updater|check"), "ok null");
  EXPECT_EQ(cloud.requests().at(0).header("User-Agent"), "ZelvanoMorvika/0.9.2 (updater)");
  // The feed may also name the version already running; that counts as nothing new.
  offer("0.9.2", key.sign(release));
  EXPECT_EQ(call("plugin:updater|check"), "ok null");
  // Versions compare as numbers: 10 is above 9, where a comparison of text would put 0.10.0 below
  // 0.9.2.
  offer("0.10.0", key.sign(release));
  EXPECT_EQ(
      call("plugin:updater|check"),
      R"(ok {"currentVersion":"0.9.2","version":"0.10.0","date":"2026-03-01T09:00:00Z","notes":"Yeni rapor ekrani"})");

  struct Case {
    CannedResponse answer;
    std::string error;
  } cases[] = {
      {{503, ""}, "err güncelleme sunucusu hatası: HTTP 503"},
      // A captive portal's page, and a feed cut off on the way: the parser's English stays in the log.
      {{200, "<html><body>Giriş yapın</body></html>", "text/html"},
       "err güncelleme bilgisi okunamadı: geçerli JSON değil"},
      {{200, R"({"version":"1.0","url":"https://x)"}, "err güncelleme bilgisi okunamadı: geçerli JSON değil"},
      // JSON of another form: where it strays, in Turkish; the reader's English stays in the log too.
      {{200, R"({"version":"1.0","url":"https://x","signature":"a","version":"2.0"})"},
       "err güncelleme bilgisi okunamadı: yanıt beklenen biçimde değil: `version` alanı iki kez verilmiş"},
      {{200, R"({"version":1,"url":"https://x","signature":"a"})"},
       "err güncelleme bilgisi okunamadı: yanıt beklenen biçimde değil: `version` alanı: metin bekleniyordu, tam "
       "sayı 1 geldi"},
      {{200, R"({"url":"https://x","signature":"a"})"},
       "err güncelleme bilgisi okunamadı: yanıt beklenen biçimde değil: `version` alanı eksik"},
      {{200, R"({"version":"bir","url":"https://x","signature":"a"})"}, "err güncelleme bilgisi okunamadı: sürüm bir"},
  };
  for (const auto& c : cases) {
    cloud.on("GET", std::string(kFeedPath), c.answer);
    EXPECT_EQ(call("plugin:updater|check"), c.error);
  }
  // Version 0.10.0 was offered successfully above, yet nothing can be downloaded now: a failed
  // check does not leave an older offer in force.
  EXPECT_EQ(call("plugin:updater|download"), "err önce güncelleme denetimi yapılmalı");
  EXPECT_EQ(call("plugin:updater|install"), "err kurulacak indirilmiş güncelleme yok");
}

TEST_F(Updates, AGoodSignatureInstallsByOneRename) {
  offer("0.9.3", key.sign(release));
  serve(release);
  FileState before = state_of(program);
  ASSERT_EQ(call("plugin:updater|check").substr(0, 3), "ok ");
  EXPECT_EQ(call("plugin:updater|download_and_install"), "ok null");

  FileState after = state_of(program);
  EXPECT_EQ(after.content, release);
  // A new inode means that another file took over the name; a program still running from the old
  // one keeps its own bytes.
  EXPECT_NE(after.inode, before.inode);
  EXPECT_EQ(after.mode, 0755u);
  // The temporary download is gone, since the rename moved it rather than copying it.
  EXPECT_EQ(directory(), std::vector<std::string>{"morvika"});
  EXPECT_FALSE(fs::exists(marker));

  std::vector<std::string> payloads;
  // The chunk lengths are summed because the number of chunks depends on how the transfer is split
  // up; the sum must equal the release's size.
  std::uint64_t received = 0;
  for (const auto& e : events->events()) {
    ASSERT_EQ(e.name, "updater:download-progress");
    Json p = Json::parse(e.payload);
    payloads.push_back(p["event"]);
    if (p["event"] == "Progress") received += p["data"]["chunkLength"].get<std::uint64_t>();
    if (p["event"] == "Started") {
      EXPECT_EQ(p["data"]["contentLength"], release.size());
    }
  }
  EXPECT_EQ(payloads.front(), "Started");
  EXPECT_EQ(payloads.back(), "Finished");
  EXPECT_EQ(received, release.size());
}

TEST_F(Updates, DownloadAndInstallAsTwoSteps) {
  offer("0.9.3", key.sign(release, false));
  serve(release);
  ASSERT_EQ(call("plugin:updater|check").substr(0, 3), "ok ");
  ASSERT_EQ(call("plugin:updater|download"), "ok null");
  std::vector<std::string> names = directory();
  ASSERT_EQ(names.size(), 2u);
  // A dot sorts before `m`, so the temporary file is first. It lies in the program's own
  // directory, which keeps the later rename within one file system.
  EXPECT_TRUE(names[0].starts_with(".morvika.guncelleme-")) << names[0];
  EXPECT_EQ(testing::read_text(program), "#!/bin/sh\necho eski\n");

  // The bytes are checked again at the rename: a file changed after the download is refused.
  testing::write_text(dir.path() / names[0], release + "\n");
  FileState before = state_of(program);
  EXPECT_EQ(call("plugin:updater|install"), "err güncelleme imzası doğrulanamadı: imza dogrulanamadi");
  EXPECT_EQ(state_of(program), before);
  // The refused file is removed as well, so it cannot be installed by a second attempt.
  EXPECT_EQ(directory(), std::vector<std::string>{"morvika"});

  // The offer survives the failed install, so a fresh download works without another check.
  ASSERT_EQ(call("plugin:updater|download"), "ok null");
  EXPECT_EQ(call("plugin:updater|install"), "ok null");
  EXPECT_EQ(testing::read_text(program), release);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Updates, WhatDoesNotVerifyLeavesTheProgramUntouched) {
  testing::TestSigningKey other;
  std::string flipped = release;
  // The script's first line fills indexes 0 to 9, so index 10 is the `t` of `touch`, which becomes
  // `T`. The length stays the same, and the signature is what has to notice.
  flipped[10] ^= 0x20;
  struct Case {
    std::string name, signature;
    // Run inside the loop below, while the locals captured by reference still exist.
    std::function<void()> serve;
    std::string error;
  } cases[] = {
      {"one flipped byte", key.sign(release), [&] { serve(flipped); },
       "err güncelleme imzası doğrulanamadı: imza dogrulanamadi"},
      {"another key", other.sign(release), [&] { serve(release); },
       "err güncelleme imzası doğrulanamadı: imza baska bir anahtarla atilmis"},
      {"a cut download", key.sign(release),
       [&] {
         // Sends the first half and ends the response normally, so the shortened file reaches the
         // signature check and is refused there.
         cloud.on_stream("GET", "/dosya", 200, [&](const testing::RecordedRequest&, const testing::ChunkWriter& write) {
           write(release.substr(0, release.size() / 2));
         });
       },
       "err güncelleme imzası doğrulanamadı: imza dogrulanamadi"},
      {"no file", key.sign(release),
       [&] {
         cloud.on("GET", "/dosya", CannedResponse{404, "yok"});
       },
       "err güncelleme indirilemedi: HTTP 404"},
  };
  FileState before = state_of(program);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer("0.9.3", c.signature);
    c.serve();
    ASSERT_EQ(call("plugin:updater|check").substr(0, 3), "ok ");
    EXPECT_EQ(call("plugin:updater|download_and_install"), c.error);
    EXPECT_EQ(state_of(program), before);
    EXPECT_EQ(directory(), std::vector<std::string>{"morvika"});
    EXPECT_FALSE(fs::exists(marker));
    // A failed attempt leaves nothing that a separate install could pick up.
    EXPECT_EQ(call("plugin:updater|install"), "err kurulacak indirilmiş güncelleme yok");
  }
}

TEST_F(Updates, OnlyTheCompiledInSettingsAndSecureAddresses) {
  auto compiled = compiled_updater_settings(program);
  ASSERT_TRUE(compiled.has_value()) << compiled.error().chain();
  EXPECT_EQ(compiled->endpoints,
            std::vector<std::string>{
                "https://updates.zelvano.example/morvika/updates/{{target}}/{{arch}}/{{current_version}}"});
  EXPECT_EQ(compiled->current_version, "0.9.2");
  EXPECT_EQ(compiled->installed, program);
  EXPECT_EQ(compiled_updater_settings("").error().message(), "çalışan programın yolu bulunamadı");

  // A feed that points the download at plain http elsewhere is refused before anything is fetched.
  Json feed = {
      {"version", "0.9.3"}, {"url", "http://indir.example/morvika"}, {"signature", base64_encode(key.sign(release))}};
  cloud.on("GET", std::string(kFeedPath), CannedResponse{200, to_text(feed)});
  // The check itself succeeds, because the download address is judged when the download is asked
  // for.
  ASSERT_EQ(call("plugin:updater|check").substr(0, 3), "ok ");
  EXPECT_EQ(call("plugin:updater|download"), "err güncelleme indirme adresi güvenli değil (https gerekir)");

  ctx.plugins->updater.reset();  // compiled-in settings that cannot be read leave none
  EXPECT_EQ(call("plugin:updater|check"), "err guncelleyici yok");
}

TEST(ReleaseVersions, CompareByParts) {
  EXPECT_EQ(parse_release_version("0.9.2"), (std::vector<std::uint64_t>{0, 9, 2}));
  // Surrounding spaces, a leading `v` and trailing zero parts are dropped, so 1.10.0 and 1.10 are
  // the same version.
  EXPECT_EQ(parse_release_version(" v1.10.0 "), (std::vector<std::uint64_t>{1, 10}));
  // An empty part, a suffix or a word gives no version at all instead of a partly read one.
  for (const char* bad : {"", "1..2", "1.2-beta", "x", "1.2."}) EXPECT_FALSE(parse_release_version(bad)) << bad;
}

}  // namespace
}  // namespace morvika::app
