// Self-update: the page's "plugin:updater|check", "download", "install" and "download_and_install".
//
// Where updates come from and who signs them is compiled into the program (the "updater" section of
// app/config/morvika.json: the feed address and the minisign public key); nothing the page sends can change
// either. The feed is one JSON document at the feed address, with {{target}}, {{arch}} and
// {{current_version}} filled in:
//
//   204 No Content                      no update
//   200 {"version": "0.9.3",            newer than the running version (dotted numbers) is an update
//        "notes": "…" | null,           release notes, optional
//        "pub_date": "…" | null,        publication time, optional
//        "url": "https://…",            the new program file itself (https, or http to a loopback host)
//        "signature": "…"}              the minisign signature file of exactly that file, in base64
//
// The new program is downloaded into a temporary file beside the installed one (so that the final rename
// stays on one file system), and installed only when the minisign signature of exactly those bytes verifies
// against the compiled-in key: the file is made executable like the installed program and takes its place
// by one atomic rename. Nothing downloaded is run or unpacked before that, and every failure removes the
// temporary file and leaves the installed program as it was. Starting the new program is the page's own
// step afterwards ("plugin:process|restart").
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "event_emitter.hpp"
#include "plugins/plugin_services.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::app {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // feed addresses with their {{…}} placeholders
  std::string pubkey;                  // base64 of the minisign public-key file
  std::string current_version;
  std::filesystem::path installed;  // the program file an update replaces
  std::string target = "linux";
  std::string arch;
  std::chrono::milliseconds feed_timeout = std::chrono::seconds(30);
  std::uint64_t max_download_bytes = std::uint64_t{512} << 20;
};

// The settings of this program: the compiled-in "updater" section and version, replacing `program` (the
// program's own file as resolved at start-up). Fails when the section lacks endpoints or key.
Result<UpdaterSettings> compiled_updater_settings(std::filesystem::path program);

// Settings for this program's version and machine with the given feed addresses, key (base64 of the
// minisign public-key file) and file to replace. Fails when the key cannot be read or `program` is not an
// absolute path.
Result<UpdaterSettings> updater_settings(std::vector<std::string> endpoints, std::string pubkey,
                                         std::filesystem::path program);

struct UpdateInfo {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // base64 of the minisign signature file
};

// The check's answer: {"currentVersion","version","date","notes"}.
OJson update_info_json(const UpdateInfo& info);

// The interface event that carries the download's progress, and its payloads in order:
// {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress","data":{"chunkLength":n}} (chunk
// lengths add up to the bytes received), {"event":"Finished"}.
inline constexpr std::string_view kUpdaterProgressEvent = "updater:download-progress";
using DownloadProgress = std::function<void(const OJson& payload)>;

class Updater final : public UpdaterService {
 public:
  // `progress` hears of each download (none: nobody).
  Updater(UpdaterSettings settings, std::shared_ptr<HttpClient> http, DownloadProgress progress = {});
  // Removes a download that was never installed.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Asks the feed: the update as the page reads it (update_info_json), or none when the running version is
  // current.
  Result<std::optional<OJson>> check() override;
  // Downloads the update the last check found into the temporary file and checks its signature.
  Status download() override;
  // Installs the downloaded file after checking its signature once more on the bytes that are renamed.
  Status install() override;

 private:
  Result<std::optional<OJson>> check_locked();
  Status download_locked();
  Status install_locked();
  void discard_download();

  UpdaterSettings settings_;
  std::shared_ptr<HttpClient> http_;
  DownloadProgress progress_;
  std::mutex mutex_;  // one operation at a time
  std::optional<UpdateInfo> found_;
  std::optional<std::filesystem::path> downloaded_;
};

// The updater of this program: its compiled-in settings for `program` and the libcurl client, its download
// progress sent to the pages as kUpdaterProgressEvent through `events` while that lives. None (logged) when
// the compiled-in settings cannot be read; the updater's commands are then refused.
std::shared_ptr<Updater> make_compiled_updater(std::filesystem::path program, std::weak_ptr<EventEmitter> events);

// Progress sent to the pages as kUpdaterProgressEvent through `events` while that lives.
DownloadProgress progress_to(std::weak_ptr<EventEmitter> events);

// A release number of dotted decimal parts ("0.9.2", "v1.10"), compared part by part; none when unreadable.
std::optional<std::vector<std::uint64_t>> parse_release_version(std::string_view text);

}  // namespace morvika::app
