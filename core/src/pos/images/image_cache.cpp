#include "pos/images/image_cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "util/file.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::optional<std::string> header_value(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (equals_ignore_ascii_case(k, name)) return v;
  return std::nullopt;
}

std::optional<std::uint64_t> announced_length(const HttpHeaders& headers) {
  auto text = header_value(headers, "Content-Length");
  if (!text) return std::nullopt;
  auto n = parse_i64_strict(trim_ws(*text));
  if (!n || *n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

Error refused(std::string_view url) {
  return Error(fmt::format(fmt::runtime(kImageHostRefused), url));
}

// One request of the exchange, without following redirects: the body of a 2xx answer within the size cap,
// or the status and headers of any other.
struct Hop {
  long status = 0;
  HttpHeaders headers;
  std::string body;
};

Result<Hop> fetch_hop(HttpClient& client, const std::string& url, milliseconds time_left) {
  HttpRequest req;
  req.url = url;
  req.timeout = time_left;
  req.follow_redirects = false;

  Hop hop;
  std::optional<std::uint64_t> too_large;
  bool overflow = false;
  StreamOptions options;
  options.on_headers = [&](long status, const HttpHeaders& headers) {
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
    if (hop.body.size() + chunk.size() > kImageMaxBytes) {
      // Nothing more is kept: the transfer ends after this chunk.
      overflow = true;
      return;
    }
    hop.body.append(chunk);
  });
  if (too_large) return fail("görsel çok büyük ({} bayt > {} sınırı)", *too_large, kImageMaxBytes);
  if (overflow) return fail("görsel indirilirken boyut limiti aşıldı ({} bayt)", kImageMaxBytes);
  if (!streamed) return fail(streamed.error());
  if (streamed->end != StreamEnd::finished) return fail("görsel indirmesi yarıda kaldı: {}", url);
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

Result<std::vector<PendingImage>> images_pending(db::Db& db) {
  auto st =
      TRY(db.query("SELECT id, uid, COALESCE(image_rev,0), image_url FROM menu_items "
                   "WHERE image_local IS NULL AND image_url IS NOT NULL AND uid IS NOT NULL"));
  std::vector<PendingImage> out;
  while (TRY(st.step())) {
    PendingImage p;
    std::tie(p.id, p.uid, p.image_rev, p.image_url) = st.row<std::int64_t, std::string, std::int64_t, std::string>();
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::string> image_fetch(HttpClient& client, const ImageUrlCheck& allowed, std::string_view url) {
  const auto deadline = steady_clock::now() + kImageDownloadTimeout;
  std::string current(url);
  for (int redirects = 0;; ++redirects) {
    // The address may come from the cloud and every redirect from whoever answers it: each one is checked
    // before it is requested, so a redirect cannot lead to a host the first address could not name.
    if (!allowed(current)) return fail(refused(current));
    auto time_left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (time_left <= milliseconds::zero())
      return fail("görsel {} saniyede indirilemedi: {}", kImageDownloadTimeout.count(), current);

    Hop hop = TRY(fetch_hop(client, current, time_left));
    if (hop.status >= 300 && hop.status <= 399) {
      auto location = header_value(hop.headers, "Location");
      if (!location) return fail("görsel yönlendirmesinde hedef yok (HTTP {}): {}", hop.status, current);
      if (redirects == kImageMaxRedirects)
        return fail("görsel için çok fazla yönlendirme (en fazla {}): {}", kImageMaxRedirects, current);
      current = resolve_redirect(current, trim_ws(*location));
      continue;
    }
    if (hop.status >= 400 && hop.status <= 599)
      return fail("HTTP durum hatası {} {}: {}", hop.status, http_reason_phrase(hop.status), current);
    return std::move(hop.body);
  }
}

Result<fs::path> image_cache_file(HttpClient& client, const ImageUrlCheck& allowed, const fs::path& dir,
                                  const PendingImage& image) {
  if (!allowed(image.image_url)) return fail(refused(image.image_url));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("görsel dizini oluşturulamadı: {}: {}", dir.string(), ec.message());

  fs::path final_path = dir / image_file_name(image.uid, image.image_rev, image.image_url);
  if (fs::is_regular_file(final_path, ec)) return final_path;

  std::string bytes = TRY(image_fetch(client, allowed, image.image_url));
  fs::path part_path = final_path;
  part_path += ".part";
  TRY(write_file(part_path, bytes));
  fs::rename(part_path, final_path, ec);
  if (ec) return fail("görsel dosyası yerine konamadı: {}: {}", final_path.string(), ec.message());
  return final_path;
}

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
    if (ec) modified = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
    ec.clear();
    if (path.extension() == ".part") {
      // An interrupted download: kept while another run may still be writing it.
      if (now - modified > kImagePartMaxAge) fs::remove(path, ec);
      ec.clear();
      continue;
    }
    total += size;
    counted.push_back({path, size, modified});
  }
  if (ec) return failed(ec);
  if (total <= kImageCacheMaxBytes) return;

  std::ranges::stable_sort(counted, {}, &CountedFile::modified);
  for (const CountedFile& file : counted) {
    if (total <= kImageCacheMaxBytes) break;
    if (fs::remove(file.path, ec) && !ec) total -= std::min(total, file.size);
    ec.clear();
  }
}

void images_warm(const db::SharedDb& shared, const std::optional<std::vector<std::int64_t>>& ids,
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
  if (ids) {
    std::erase_if(pending, [&](const PendingImage& p) { return std::ranges::find(*ids, p.id) == ids->end(); });
  }
  if (pending.empty()) return;

  auto dir = deps.cache_dir ? deps.cache_dir() : Result<fs::path>(std::unexpected(Error("onbellek dizini yok")));
  if (!dir) {
    write_line(deps.report, "urun gorseli warm: onbellek dizini cozulemedi: " + dir.error().chain());
    return;
  }
  std::shared_ptr<HttpClient> client = deps.client ? deps.client : make_http_client();

  auto download = [&](const PendingImage& image) {
    auto file = image_cache_file(*client, deps.allowed, *dir, image);
    if (!file) {
      write_line(deps.report, fmt::format("urun gorseli indirilemedi (id={}, uid={}): {}", image.id, image.uid,
                                          file.error().chain()));
      return;
    }
    std::string path = utf8_lossy(file->string());
    {
      auto db = shared.lock();
      (void)db->run("UPDATE menu_items SET image_local=?2 WHERE id=?1", image.id, path);
    }
    if (deps.on_ready) deps.on_ready(image.id, path);
  };

  // The run's three permits: three workers take the items in the order of the list until none is left.
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < std::min(kImageParallelDownloads, pending.size()); ++w) {
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < pending.size(); i = next++) {
          try {
            download(pending[i]);
          } catch (const std::exception& e) {
            // One picture that breaks must not take the others with it.
            write_line(deps.report, fmt::format("urun gorseli indirilemedi (id={}, uid={}): {}", pending[i].id,
                                                pending[i].uid, e.what()));
          }
        }
      });
    }
  }
  image_cache_cleanup(*dir, deps.report);
}

}  // namespace morvika::pos
