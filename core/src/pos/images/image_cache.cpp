/*
 * Downloads menu pictures into a cache folder on a small pool of worker threads and writes their
 * paths back to the database. A warm request queues a scan, which reads the rows still without a
 * local file, claims their ids and queues one download per picture. A download checks the address,
 * follows redirects by hand, writes the file, stores its path and releases the claim; the last one
 * of a scan trims the folder. The queue, the claimed ids and the running count are guarded by one
 * mutex, and neither network nor disk work is done while it or the database lock is held.
 */
#include "pos/images/image_cache.hpp"

#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "util/file.hpp"
#include "util/input_check.hpp"
#include "util/os_error_text.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Gives the first header of that name; names are compared without regard to case, as HTTP
// requires, so "location" answers for "Location".
std::optional<std::string> header_value(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (equals_ignore_ascii_case(k, name)) return v;
  return std::nullopt;
}

// A missing, malformed or negative length counts as not announced. The size cap then rests on the
// running count kept in fetch_hop.
std::optional<std::uint64_t> announced_length(const HttpHeaders& headers) {
  auto text = header_value(headers, "Content-Length");
  if (!text) return std::nullopt;
  auto n = parse_i64_strict(trim_ws(*text));
  if (!n || *n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

// The address comes from the cloud or from whoever answered a redirect: it is quoted, escaped and cut.
Error refused(std::string_view url) {
  return Error(fmt::format(fmt::runtime(kImageHostRefused), quote_for_log(url)));
}

// One request of the exchange, without following redirects: the body of a 2xx answer within the size cap,
// or the status and headers of any other.
struct Hop {
  long status = 0;
  HttpHeaders headers;
  std::string body;
};

// The cap is applied twice: to the announced length before the body is read, and to the bytes as
// they arrive, since a server may announce nothing or a wrong length.
Result<Hop> fetch_hop(HttpClient& client, const ImageFetchRules& rules, const std::string& url,
                      milliseconds time_left) {
  HttpRequest req;
  req.url = url;
  req.timeout = time_left;
  req.follow_redirects = false;
  // Whatever the name resolved to, no connection goes to an address of the device or its network.
  bool address_refused = false;
  // With no address rule set, every connection is refused. The flag remembers the refusal so that
  // a failed stream can be reported as a refused host and not as a plain connection error.
  req.allow_address = [&](const sockaddr* address) {
    bool allowed = rules.address && rules.address(address);
    if (!allowed) address_refused = true;
    return allowed;
  };

  Hop hop;
  std::optional<std::uint64_t> too_large;
  bool overflow = false;
  StreamOptions options;
  options.on_headers = [&](long status, const HttpHeaders& headers) {
    // The announced length matters only for an answer whose body is wanted; a redirect or an error
    // passes on to image_fetch, which judges it by status.
    if (status < 200 || status > 299) return true;
    if (auto length = announced_length(headers); length && *length > kImageMaxBytes) {
      too_large = length;
      return false;
    }
    return true;
  };
  options.should_stop = [&] { return overflow; };
  auto streamed = client.stream(req, options, [&](std::string_view chunk) {
    if (overflow) return;
    // Tested before the append, so the body never grows past the cap: a picture of exactly the cap
    // is accepted, one byte more is not.
    if (hop.body.size() + chunk.size() > kImageMaxBytes) {
      // Nothing more is kept: the transfer ends after this chunk.
      overflow = true;
      return;
    }
    hop.body.append(chunk);
  });
  // Both size checks come before the stream's own result, because a transfer stopped here on
  // purpose should be reported as too large, whatever the client makes of the cut.
  if (too_large) return fail("görsel çok büyük ({} bayt > {} sınırı)", *too_large, kImageMaxBytes);
  if (overflow) return fail("görsel indirilirken boyut limiti aşıldı ({} bayt)", kImageMaxBytes);
  // A refusal counts only when the stream failed: a name may resolve to several addresses, and one
  // refused among them does no harm once another has answered.
  if (!streamed && address_refused) return fail(refused(url));
  if (!streamed) return fail(streamed.error());
  if (streamed->end != StreamEnd::finished) return fail("görsel indirmesi yarıda kaldı: {}", quote_for_log(url));
  hop.status = streamed->status;
  hop.headers = std::move(streamed->headers);
  return hop;
}

void write_line(const std::function<void(const std::string&)>& report, std::string line) {
  if (report) report(line);
}

struct CountedFile {
  fs::path path;
  std::uint64_t size = 0;
  fs::file_time_type modified;
};

}  // namespace

// Pending means an address and a uid but no local path. The path stored by a finished download
// takes the row off this list; a failed one leaves it for a later warm.
Result<std::vector<PendingImage>> images_pending(db::Db& db) {
  auto st =
      TRY(db.query("SELECT id, uid, COALESCE(image_rev,0), image_url FROM menu_items "
                   "WHERE image_local IS NULL AND image_url IS NOT NULL AND uid IS NOT NULL"));
  std::vector<PendingImage> out;
  while (TRY(st.step())) {
    PendingImage p;
    // The tuple follows the column order of the select; change both together.
    std::tie(p.id, p.uid, p.image_rev, p.image_url) = st.row<std::int64_t, std::string, std::int64_t, std::string>();
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::string> image_fetch(HttpClient& client, const ImageFetchRules& rules, std::string_view url) {
  // One deadline covers the whole chain of redirects. Were it 10 seconds and the first answer took
  // 7, the next request would get 3.
  const auto deadline = steady_clock::now() + kImageDownloadTimeout;
  std::string current(url);
  for (int redirects = 0;; ++redirects) {
    // The address may come from the cloud and every redirect from whoever answers it: each one is checked
    // before it is requested, so a redirect cannot lead to a host the first address could not name.
    if (!rules.url || !rules.url(current)) return fail(refused(current));
    auto time_left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    // The cast drops fractions of a millisecond, so less than 1 ms left counts as expired and no
    // request goes out with a zero or negative timeout.
    if (time_left <= milliseconds::zero())
      return fail("görsel {} saniyede indirilemedi: {}", kImageDownloadTimeout.count(), quote_for_log(current));

    Hop hop = TRY(fetch_hop(client, rules, current, time_left));
    if (hop.status >= 300 && hop.status <= 399) {
      auto location = header_value(hop.headers, "Location");
      if (!location) return fail("görsel yönlendirmesinde hedef yok (HTTP {}): {}", hop.status, quote_for_log(current));
      // The limit counts redirects followed, not requests. With a limit of 3, the fourth request
      // may still deliver the picture, but a redirect in its answer fails.
      if (redirects == kImageMaxRedirects)
        return fail("görsel için çok fazla yönlendirme (en fazla {}): {}", kImageMaxRedirects, quote_for_log(current));
      // Resolved against the address just requested, not the first one; the new address meets the
      // URL rule at the top of the loop.
      current = resolve_redirect(current, trim_ws(*location));
      continue;
    }
    if (hop.status >= 400 && hop.status <= 599)
      return fail("HTTP durum hatası {} {}: {}", hop.status, http_reason_phrase(hop.status), quote_for_log(current));
    return std::move(hop.body);
  }
}

Result<fs::path> image_cache_file(HttpClient& client, const ImageFetchRules& rules, const fs::path& dir,
                                  const PendingImage& image) {
  // Checked here as well as in image_fetch, so a refused address neither creates the folder nor
  // gets a file that is already cached.
  if (!rules.url || !rules.url(image.image_url)) return fail(refused(image.image_url));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("görsel dizini oluşturulamadı: {}: {}", dir.string(), error_code_text(ec));

  fs::path final_path = dir / image_file_name(image.uid, image.image_rev, image.image_url);
  // A regular file of this name is taken as the picture without a request or a look at its
  // content.
  if (fs::is_regular_file(final_path, ec)) return final_path;

  std::string bytes = TRY(image_fetch(client, rules, image.image_url));
  if (auto written = write_file_atomic(final_path, bytes); !written)
    return fail("görsel dosyası yerine konamadı: {}: {}", final_path.string(), written.error().chain());
  return final_path;
}

// Removes stale partial downloads, then the oldest pictures until the folder fits its cap. Failing
// to list or measure files ends the cleanup with a report before any picture is removed; a failed
// removal is passed over.
void image_cache_cleanup(const fs::path& dir, const std::function<void(const std::string&)>& report) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  const auto now = fs::file_time_type::clock::now();
  auto failed = [&](const std::error_code& e) {
    write_line(report, fmt::format("urun gorseli LRU temizligi basarisiz: {}", e.message()));
  };

  std::vector<CountedFile> counted;
  std::uint64_t total = 0;
  fs::directory_iterator it(dir, ec);
  if (ec) return failed(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return failed(ec);
    const fs::path path = it->path();
    if (!fs::is_regular_file(path, ec)) {
      if (ec) return failed(ec);
      continue;
    }
    std::uint64_t size = fs::file_size(path, ec);
    if (ec) return failed(ec);
    auto modified = fs::last_write_time(path, ec);
    // A file whose time cannot be read is dated 1970, which puts it first in line for removal and
    // makes a partial download old enough to go.
    if (ec) modified = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
    ec.clear();
    if (path.extension() == ".part") {
      // An interrupted download: kept while another run may still be writing it.
      if (now - modified > kImagePartMaxAge) fs::remove(path, ec);
      ec.clear();
      continue;
    }
    // Partial downloads never get here, so they do not count towards the cap.
    total += size;
    counted.push_back({path, size, modified});
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops without
  // reaching its own check; the error is caught here.
  if (ec) return failed(ec);
  if (total <= kImageCacheMaxBytes) return;

  std::ranges::stable_sort(counted, {}, &CountedFile::modified);
  // Oldest modification first. With a cap of 100 and sizes 60, 30 and 40 from oldest to newest,
  // removing the 60 brings 130 down to 70 and the rest stay. A file that cannot be removed keeps
  // its share of the total, so the next one is tried.
  for (const CountedFile& file : counted) {
    if (total <= kImageCacheMaxBytes) break;
    if (fs::remove(file.path, ec) && !ec) total -= std::min(total, file.size);
    ec.clear();
  }
}

// Shared by the downloads of one scan, which may finish on different workers; hence the atomic
// count.
struct ImageWarmer::Run {
  fs::path dir;
  ImageWarmDeps deps;
  std::atomic<std::size_t> downloads_left{0};
};

ImageWarmer::ImageWarmer(std::shared_ptr<HttpClient> client, ImageFetchRules rules)
    : client_(std::move(client)), rules_(std::move(rules)) {}

ImageWarmer::~ImageWarmer() {
  std::vector<std::jthread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Moved out so that the threads are joined without the mutex, which they need to finish. As
    // this leaves the member empty, the stopping flag is what keeps start_locked from starting new
    // ones.
    workers = std::move(workers_);
  }
  work_ready_.notify_all();
  workers.clear();  // each worker leaves once the queue is empty, downloads a run queued on the way included
}

// Call with the mutex held. Threads start with the first job, and the client is made before them,
// so downloads can use it without locking.
void ImageWarmer::start_locked() {
  if (stopping_ || !workers_.empty()) return;
  if (!client_) client_ = make_http_client();
  for (std::size_t i = 0; i < kImageParallelDownloads; ++i)
    workers_.emplace_back([this](std::stop_token stop) { worker(stop); });
}

void ImageWarmer::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    start_locked();
    queue_.push_back(std::move(job));
  }
  work_ready_.notify_one();
}

void ImageWarmer::warm(const db::SharedDb& shared, std::optional<std::vector<std::int64_t>> ids, ImageWarmDeps deps) {
  enqueue([this, shared, ids = std::move(ids), deps = std::move(deps)] { scan(shared, ids, deps); });
}

// A scan still counts as running while it queues its downloads, so this cannot return between the
// two. Calling it from inside a job would wait for that same job forever.
void ImageWarmer::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void ImageWarmer::worker(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, stop, [&] { return stopping_ || !queue_.empty(); });
      // Only an empty queue ends a worker; a stop request alone does not, so queued jobs are still
      // run at shutdown.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // Raised under the same lock as the pop, so a job is never missing from both the queue and
      // the count.
      ++running_;
    }
    try {
      job();
    } catch (const std::exception&) {
      // A run reports its own failures; whatever escapes it must not end a worker of the cache.
    }
    std::lock_guard lock(mutex_);
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

void ImageWarmer::scan(const db::SharedDb& shared, const std::optional<std::vector<std::int64_t>>& ids,
                       const ImageWarmDeps& deps) {
  std::vector<PendingImage> pending;
  {
    auto db = shared.lock();
    auto read = images_pending(*db);
    if (!read) {
      write_line(deps.report, "urun gorseli warm: bekleyen liste okunamadi: " + read.error().chain());
      return;
    }
    pending = std::move(*read);
  }
  // No list means every pending picture; an empty list means none.
  if (ids) {
    std::erase_if(pending, [&](const PendingImage& p) { return std::ranges::find(*ids, p.id) == ids->end(); });
  }
  if (pending.empty()) return;

  auto dir = deps.cache_dir ? deps.cache_dir() : Result<fs::path>(std::unexpected(Error("onbellek dizini yok")));
  if (!dir) {
    write_line(deps.report, "urun gorseli warm: onbellek dizini cozulemedi: " + dir.error().chain());
    return;
  }
  auto run = std::make_shared<Run>();
  run->dir = std::move(*dir);
  run->deps = deps;
  {
    // A picture an earlier run is still fetching is not fetched twice: twenty requests for one menu cost
    // one download per picture.
    std::lock_guard lock(mutex_);
    std::erase_if(pending, [&](const PendingImage& p) { return !fetching_.insert(p.id).second; });
    // Set before the first download is queued, since a worker may finish one at once. If 5 and 7
    // are pending and 5 is already claimed, the count is 1.
    run->downloads_left = pending.size();
  }
  for (PendingImage& image : pending) {
    // enqueue takes the mutex itself, so this loop stays outside the block above.
    enqueue([this, shared, run, image = std::move(image)] { download(shared, run, image); });
  }
}

void ImageWarmer::download(const db::SharedDb& shared, const std::shared_ptr<Run>& run, const PendingImage& image) {
  const ImageWarmDeps& deps = run->deps;
  auto failed = [&](std::string_view why) {
    write_line(deps.report,
               fmt::format("urun gorseli indirilemedi (id={}, uid={}): {}", image.id, quote_for_log(image.uid), why));
  };
  try {
    auto file = image_cache_file(*client_, rules_, run->dir, image);
    if (file) {
      std::string path = utf8_lossy(file->string());
      {
        auto db = shared.lock();
        (void)db->run("UPDATE menu_items SET image_local=?2 WHERE id=?1", image.id, path);
      }
      // Called after the database lock is released, so the callback may take it.
      if (deps.on_ready) deps.on_ready(image.id, path);
    } else {
      failed(file.error().chain());
    }
  } catch (const std::exception& e) {
    // One picture that breaks must not take the others with it.
    failed(quote_for_log(e.what()));
  }
  {
    std::lock_guard lock(mutex_);
    // Released after success and failure alike; a claim left behind would keep the picture from
    // being fetched again by this warmer.
    fetching_.erase(image.id);
  }
  // Failed downloads count down too, and only the one that reaches zero cleans up, once the run's
  // files are written.
  if (--run->downloads_left == 0) image_cache_cleanup(run->dir, deps.report);
}

}  // namespace morvika::pos
