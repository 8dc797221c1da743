// The product image cache: every menu item whose cloud menu entry names a picture gets that picture once,
// into a cache directory on the device, so the till shows it without a network. A warm-up run downloads
// the pending pictures, records each file in the item's `image_local`, announces it, and then trims the
// cache to its size limit, oldest files first. Runs are queued on the cache's own three workers (ImageWarmer):
// whoever asks for one gets on at once, and however many runs are asked for, at most three transfers are
// under way, none of them on a thread that any command waits for.
//
// Nothing here fails a caller: each problem becomes one line for the report (standard error in the
// program) and the other pictures go on. The database lock is taken only for the pending-list read and for
// each single update, never during a transfer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "pos/images/image_url.hpp"
#include "util/http.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::uint64_t kImageMaxBytes = 2'097'152;
inline constexpr std::uint64_t kImageCacheMaxBytes = 209'715'200;
inline constexpr std::size_t kImageParallelDownloads = 3;
inline constexpr std::chrono::seconds kImageDownloadTimeout{8};
inline constexpr int kImageMaxRedirects = 5;
inline constexpr std::chrono::seconds kImagePartMaxAge{86'400};
inline constexpr std::string_view kImageReadyEvent = "menu:image-ready";

// An item whose picture is not cached yet: no `image_local`, but an address and a uid.
struct PendingImage {
  std::int64_t id = 0;
  std::string uid;
  std::int64_t image_rev = 0;
  std::string image_url;
  friend bool operator==(const PendingImage&, const PendingImage&) = default;
};

// In the order of the table.
Result<std::vector<PendingImage>> images_pending(db::Db& db);

// Fetches one address with GET within 8 seconds for the whole exchange, following at most 5 redirects by
// hand. Every address is checked by `rules.url` before it is requested and every connection by
// `rules.address` before it is made ("izin verilmeyen görsel host/şema: {}" either way). A status from 400
// to 599 fails; so does an announced length above 2 MiB ("görsel çok büyük (…)", before the body is read)
// or a body that grows past it ("görsel indirilirken boyut limiti aşıldı (2097152 bayt)").
Result<std::string> image_fetch(HttpClient& client, const ImageFetchRules& rules, std::string_view url);

// The cached file of one picture, downloading it when no regular file of its name is in `dir` yet: checks
// the address, creates the directory, writes the bytes to "<name>.part" and renames it into place.
Result<std::filesystem::path> image_cache_file(HttpClient& client, const ImageFetchRules& rules,
                                               const std::filesystem::path& dir, const PendingImage& image);

// Keeps the finished pictures in `dir` within 200 MiB by removing the least recently modified first;
// ".part" files do not count and are removed once more than a day old. Problems go to `report`.
void image_cache_cleanup(const std::filesystem::path& dir, const std::function<void(const std::string&)>& report);

// Where one warm-up run puts its pictures and whom it tells.
struct ImageWarmDeps {
  std::function<Result<std::filesystem::path>()> cache_dir;  // resolved once the run has work
  std::function<void(std::int64_t id, const std::string& path)> on_ready;
  std::function<void(const std::string& line)> report;
};

// The cache's workers: three threads, started with the first run, that take the queued work in order. A run
// reads the pending items (all of them, or only those whose id is listed; an empty list keeps none) and
// queues one download per item that no earlier run is still fetching; once the last of its downloads has
// ended, it cleans the cache.
class ImageWarmer {
 public:
  // `client` none: a libcurl client, made with the first run.
  explicit ImageWarmer(std::shared_ptr<HttpClient> client = nullptr, ImageFetchRules rules = {});
  // Finishes the work already queued, then stops the workers.
  ~ImageWarmer();
  ImageWarmer(const ImageWarmer&) = delete;
  ImageWarmer& operator=(const ImageWarmer&) = delete;

  // Queues one warm-up run and returns at once.
  void warm(const db::SharedDb& shared, std::optional<std::vector<std::int64_t>> ids, ImageWarmDeps deps);

  // Returns once nothing is queued or running.
  void wait_idle();

 private:
  struct Run;
  void start_locked();
  void enqueue(std::function<void()> job);
  void worker(std::stop_token stop);
  void scan(const db::SharedDb& shared, const std::optional<std::vector<std::int64_t>>& ids, const ImageWarmDeps& deps);
  void download(const db::SharedDb& shared, const std::shared_ptr<Run>& run, const PendingImage& image);

  std::shared_ptr<HttpClient> client_;
  const ImageFetchRules rules_;
  std::mutex mutex_;
  std::condition_variable_any work_ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::set<std::int64_t> fetching_;  // items a queued or running download has taken
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace morvika::pos
