/*
 * Runs picture downloading, the disk cache, its clean-up and the background warm-up against a
 * loopback server whose port the rules let through. A test scripts answers first, then calls the
 * code and compares the returned text or error chain. The number of requests the server recorded
 * is the second half of the proof, since a refusal must also leave the network alone. The warm-up
 * fixture extends the download one with a store of menu items, and its callbacks write into
 * vectors under a mutex because they run on worker threads. Those vectors are read only once the
 * warmer is idle.
 */
#include "pos/images/image_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "fakes/fake_cloud.hpp"
#include "fakes/tcp_printer.hpp"
#include "support/image_rules.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::ChunkWriter;
using testing::FakeCloud;
using testing::RecordedRequest;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Turns a result into one string so success and failure go through the same comparison. An
// unexpected success then shows up as "ok" against the expected message, and a failure is compared
// with its whole chain of causes.
std::string error_of(const auto& r) {
  return r ? "ok" : r.error().chain();
}

// The real rule, except that the loopback fake stands in for a public host.
class ImageDownloads : public ::testing::Test {
 protected:
  // Joined without a separator, so the path has to begin with a slash.
  std::string url(const std::string& path) const { return cloud.base_url() + path; }
  // The location goes into the header untouched. A relative one such as "/yeni.png" must therefore
  // be resolved by the code under test before it can be checked or requested.
  CannedResponse redirect_to(const std::string& location) const {
    return CannedResponse{302, "", "text/plain", {{"Location", location}}};
  }

  // Has to stay declared before the rules: their initialiser reads the server's port, and members
  // are initialised in declaration order.
  FakeCloud cloud;
  ImageFetchRules allowed = testing::image_rules_allowing(cloud.port());
  std::shared_ptr<HttpClient> client = make_http_client();
};

TEST_F(ImageDownloads, RedirectsAreFollowedByHandUnderTheSameRule) {
  cloud.on("GET", "/eski.png", redirect_to("/yeni.png"));
  cloud.on("GET", "/yeni.png", CannedResponse{200, "PNG-bytes", "image/png"});
  EXPECT_EQ(image_fetch(*client, allowed, url("/eski.png")).value(), "PNG-bytes");

  // Four answers that must not lead to a picture: a private address, plain http to a public host,
  // a redirect to itself and a 302 that carries no Location header.
  cloud.on("GET", "/ic-ag", redirect_to("https://192.168.1.5/x.png"));
  cloud.on("GET", "/duz-http", redirect_to("http://cdn.example.com/x.png"));
  cloud.on("GET", "/dongu", redirect_to("/dongu"));
  cloud.on("GET", "/hedefsiz", CannedResponse{302, "", "text/plain"});
  // Each refused redirect costs exactly one request, the one that was answered with the 302. Two
  // fetches therefore add two.
  std::size_t before = cloud.requests().size();
  EXPECT_EQ(error_of(image_fetch(*client, allowed, url("/ic-ag"))),
            "izin verilmeyen görsel host/şema: https://192.168.1.5/x.png");
  EXPECT_EQ(error_of(image_fetch(*client, allowed, url("/duz-http"))),
            "izin verilmeyen görsel host/şema: http://cdn.example.com/x.png");
  EXPECT_EQ(cloud.requests().size(), before + 2);  // neither target was requested

  // The self-redirect is followed five times after the first request, which makes six. The sixth
  // 302 breaks the limit, and the message names the address that would have come next.
  before = cloud.requests().size();
  EXPECT_EQ(error_of(image_fetch(*client, allowed, url("/dongu"))),
            "görsel için çok fazla yönlendirme (en fazla 5): " + url("/dongu"));
  EXPECT_EQ(cloud.requests().size(), before + 6);
  EXPECT_EQ(error_of(image_fetch(*client, allowed, url("/hedefsiz"))),
            "görsel yönlendirmesinde hedef yok (HTTP 302): " + url("/hedefsiz"));
  // The first address itself goes through the rule.
  EXPECT_EQ(error_of(image_fetch(*client, allowed, "https://localhost/x.png")),
            "izin verilmeyen görsel host/şema: https://localhost/x.png");
}

// Names and spellings that lead to the device itself, each against a loopback listener that must never see
// a connection: the text rule refuses what it can read, the connection rule what a name resolves to.
TEST_F(ImageDownloads, NothingReachesALoopbackListenerWhateverTheAddressSays) {
  // Its port goes into every address below, so a connection that slipped past the rules would be
  // counted here instead of failing for want of a listener.
  testing::TcpPrinterListener inside;
  const std::string port = std::to_string(inside.port());
  // As /etc/hosts would map them: a public-looking name to 127.0.0.1, another to its IPv4-mapped IPv6 form.
  auto mapped = std::make_shared<testing::ResolvingHttpClient>(
      client, std::vector<std::string>{"img.example.test:" + port + ":127.0.0.1",
                                       "cdn6.example.test:" + port + ":[::ffff:127.0.0.1]"});
  // Nothing in this text points to the device. Only the address it resolves to does, so the
  // refusal has to come at connection time.
  const std::string by_name = "https://img.example.test:" + port + "/x.png";
  cloud.on("GET", "/yonlendir", redirect_to(by_name));

  const std::string cases[] = {
      by_name,
      "https://cdn6.example.test:" + port + "/x.png",
      "https://img.localhost:" + port + "/x.png",
      "https://%31%32%37.0.0.1:" + port + "/x.png",
      "https://%6c%6f%63%61%6c%68%6f%73%74:" + port + "/x.png",
      "https://2130706433:" + port + "/x.png",
      "https://127.1:" + port + "/x.png",
      "https://[::1]:" + port + "/x.png",
      "https://[::ffff:127.0.0.1]:" + port + "/x.png",
  };
  for (const auto& target : cases) {
    // Both rules fail with the same message, and it quotes the address as given, percent signs
    // included, so the caller cannot tell which rule refused.
    EXPECT_EQ(error_of(image_fetch(*mapped, allowed, target)), "izin verilmeyen görsel host/şema: " + target);
  }
  // A redirect from a host that may be asked leads to the mapped name: refused at the connection.
  EXPECT_EQ(error_of(image_fetch(*mapped, allowed, url("/yonlendir"))), "izin verilmeyen görsel host/şema: " + by_name);
  // The one request is the permitted fetch of "/yonlendir". The addresses in the table sent
  // nothing to the server.
  EXPECT_EQ(cloud.requests().size(), 1u);
  EXPECT_EQ(inside.accepted(), 0u);
}

TEST_F(ImageDownloads, SizeLimitsAndErrorStatusesFail) {
  // The limit is inclusive: 2097152 bytes pass and 2097153 fail.
  cloud.on("GET", "/tam.jpg", CannedResponse{200, std::string(kImageMaxBytes, 'a'), "image/jpeg"});
  cloud.on("GET", "/buyuk.jpg", CannedResponse{200, std::string(kImageMaxBytes + 1, 'a'), "image/jpeg"});
  // Offers 64 chunks of 64 KiB, 4 MiB in all and twice the limit. The fetch has to give up while
  // data is still arriving, just after chunk 32 fills the 2 MiB, and the loop stops early once a
  // write reports failure.
  cloud.on_stream("GET", "/akan.jpg", 200, [](const RecordedRequest&, const ChunkWriter& write) {
    const std::string chunk(64 * 1024, 'b');
    for (int i = 0; i < 64 && write(chunk); ++i) {
    }
  });
  cloud.on("GET", "/yok.jpg", CannedResponse{404, "yok", "text/plain"});
  cloud.on("GET", "/hata.jpg", CannedResponse{503, "", "text/plain"});

  EXPECT_EQ(image_fetch(*client, allowed, url("/tam.jpg")).value().size(), kImageMaxBytes);
  // This message can name the real size, while the one for the streamed body names only the limit,
  // because the fetch stops before the total is known.
  EXPECT_EQ(error_of(image_fetch(*client, allowed, url("/buyuk.jpg"))),
            "görsel çok büyük (2097153 bayt > 2097152 sınırı)");
  EXPECT_EQ(error_of(image_fetch(*client, allowed, url("/akan.jpg"))),
            "görsel indirilirken boyut limiti aşıldı (2097152 bayt)");
  // An error status becomes a failure with code, phrase and address. The body "yok" does not
  // appear in it.
  EXPECT_EQ(error_of(image_fetch(*client, allowed, url("/yok.jpg"))),
            "HTTP durum hatası 404 Not Found: " + url("/yok.jpg"));
  EXPECT_EQ(error_of(image_fetch(*client, allowed, url("/hata.jpg"))),
            "HTTP durum hatası 503 Service Unavailable: " + url("/hata.jpg"));
}

TEST_F(ImageDownloads, AFileIsWrittenOnceAndAnExistingOneIsUsedWithoutARequest) {
  testing::TempDir tmp;
  // Neither of the two nested directories is made here, so the cache call has to create them
  // before it can write.
  fs::path dir = tmp.path() / "cache" / "urun-gorsel";
  cloud.on("GET", "/kofte.PNG", CannedResponse{200, "PNG", "image/png"});
  PendingImage kofte{1, "uid-1", 3, url("/kofte.PNG")};

  fs::path file = image_cache_file(*client, allowed, dir, kofte).value();
  EXPECT_EQ(file, dir / image_file_name("uid-1", 3, kofte.image_url));
  // The address ends in ".PNG". The extension is lowered on the way, so both spellings lead to one
  // file name.
  EXPECT_EQ(file.extension(), ".png");
  EXPECT_EQ(testing::read_text(file), "PNG");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no ".part" left

  // The fake does not serve this host. A file placed under the expected name has to satisfy the
  // call alone, because an attempted download would not give a path back.
  PendingImage present{2, "uid-2", 1, "https://cdn.example.com/su.jpg"};
  testing::write_text(dir / image_file_name("uid-2", 1, present.image_url), "eski");
  std::size_t before = cloud.requests().size();
  EXPECT_EQ(image_cache_file(*client, allowed, dir, present).value(),
            dir / image_file_name("uid-2", 1, present.image_url));
  EXPECT_EQ(cloud.requests().size(), before);

  // No file exists for this uid, so the call goes on to the download and hits the address rule.
  // The refusal comes through without an added prefix.
  PendingImage plain{3, "uid-3", 1, "http://cdn.example.com/su.jpg"};
  EXPECT_EQ(error_of(image_cache_file(*client, allowed, dir, plain)),
            "izin verilmeyen görsel host/şema: http://cdn.example.com/su.jpg");
}

// Builds a directory of files with chosen sizes and ages, all measured from one instant so that
// their order by age stays fixed for the whole test.
class ImageCacheCleanup : public ::testing::Test {
 protected:
  // A sparse file of `mib` MiB last modified `age` ago.
  fs::path file(const std::string& name, std::uint64_t mib, std::chrono::hours age) {
    fs::path p = tmp.path() / name;
    testing::write_text(p, "");
    // Growing an empty file sets its length without writing data, which lets the test use hundreds
    // of MiB cheaply. The modification time must be set after this step, because resizing would
    // move it back to the present.
    fs::resize_file(p, mib * kMiB);
    fs::last_write_time(p, now - age);
    return p;
  }
  testing::TempDir tmp;
  // Read once per test. The clean-up runs a little later, so by its clock the files are slightly
  // older than the age they were given.
  fs::file_time_type now = fs::file_time_type::clock::now();
  std::vector<std::string> reported;
  std::function<void(const std::string&)> report = [this](const std::string& s) { reported.push_back(s); };
};

// Five pictures of 50 MiB make 250 MiB. If the 100 MiB part file counted, the total would be 350
// MiB and three pictures would have to go, so the survival of the second oldest shows that it does
// not.
TEST_F(ImageCacheCleanup, TheOldestPicturesGoUntilTheCacheFitsAndPartFilesDoNotCount) {
  fs::path oldest = file("a-1.jpg", 50, std::chrono::hours(50));
  fs::path second = file("b-1.jpg", 50, std::chrono::hours(40));
  std::vector<fs::path> kept = {
      file("c-1.jpg", 50, std::chrono::hours(30)), file("d-1.png", 50, std::chrono::hours(20)),
      file("e-1.png", 50, std::chrono::hours(10)), file("f-2.jpg.part", 100, std::chrono::hours(2))};
  // Part files go by age, not by size: this one of 1 MiB is 25 hours old and goes, while the one
  // of 100 MiB is 2 hours old and stays.
  fs::path stale_part = file("g-1.jpg.part", 1, std::chrono::hours(25));
  fs::create_directory(tmp.path() / "alt");

  image_cache_cleanup(tmp.path(), report);
  EXPECT_FALSE(fs::exists(oldest));  // 250 MiB → 200 MiB: one file of 50 MiB goes
  EXPECT_TRUE(fs::exists(second));
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists(stale_part));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "alt"));
  EXPECT_TRUE(reported.empty());

  // At the limit nothing more goes; a missing directory is no error.
  image_cache_cleanup(tmp.path(), report);
  EXPECT_TRUE(fs::exists(second));
  image_cache_cleanup(tmp.path() / "yok", report);
  EXPECT_TRUE(reported.empty());
}

class ImageWarm : public ImageDownloads {
 protected:
  // The revision is fixed at 2, which is why expected file names below are built with 2. A null
  // image_local is stored as NULL and leaves the item pending. A failed assertion here ends only
  // this helper, not the test that called it.
  void item(std::int64_t id, const char* uid, const std::string& image_url, const char* image_local = nullptr) {
    auto db = store.lock();
    ASSERT_TRUE(
        db->run("INSERT INTO menu_items(id, name, uid, image_url, image_rev, image_local) "
                "VALUES(?1, 'Ürün', ?2, ?3, 2, ?4)",
                id, uid, image_url, image_local));
  }
  // The outer optional tells whether a row was found, the inner one whether the column was NULL.
  // Both cases come back as no value, so a missing item looks like one without a cached picture.
  std::optional<std::string> image_local(std::int64_t id) {
    auto db = store.lock();
    return db->query_value<std::optional<std::string>>("SELECT image_local FROM menu_items WHERE id = ?1", id)
        .value()
        .value_or(std::nullopt);
  }
  ImageWarmDeps deps() {
    ImageWarmDeps d;
    // A function and not a path, so the warmer resolves the directory itself and a test can swap
    // in one that fails.
    d.cache_dir = [this] { return Result<fs::path>(tmp.path() / "urun-gorsel"); };
    // Runs on a worker thread, and up to three downloads can finish together, hence the lock
    // around the shared vector.
    d.on_ready = [this](std::int64_t id, const std::string& path) {
      std::lock_guard lock(mutex);
      ready.emplace_back(id, path);
    };
    d.report = [this](const std::string& line) {
      std::lock_guard lock(mutex);
      reported.push_back(line);
    };
    return d;
  }

  // One run, waited for.
  void warm(std::optional<std::vector<std::int64_t>> ids, ImageWarmDeps d) {
    // The warm-up is only queued here. Waiting for idle makes the run complete, and after that the
    // tests can read the vectors without taking the mutex.
    warmer.warm(store.shared(), std::move(ids), std::move(d));
    warmer.wait_idle();
  }

  testing::TestStore store;
  testing::TempDir tmp;
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, std::string>> ready;
  std::vector<std::string> reported;
  // Declared last so that it is destroyed first, while the mutex and vectors its callbacks write
  // to still exist.
  ImageWarmer warmer{client, allowed};
};

TEST_F(ImageWarm, PendingPicturesAreCachedRecordedAndAnnouncedAndFailuresOnlyReported) {
  // Each body is the picture's own path, so the content of a cached file shows which answer was
  // stored in it.
  for (const char* p : {"/1.png", "/2.png", "/4.png"}) cloud.on("GET", p, CannedResponse{200, p, "image/png"});
  item(1, "u1", url("/1.png"));
  item(2, "u2", url("/2.png"));
  item(3, "u3", url("/3.png"));                   // not scripted: 404
  item(4, "u4", url("/4.png"), "/eski/yol.png");  // already cached: not pending
  item(5, "u5", "http://cdn.example.com/5.png");

  // Of the four listed ids only 1 can succeed: 3 gets a 404, 4 already has a path and is skipped
  // without a report, and 5 is refused for its plain http address.
  warm(std::vector<std::int64_t>{1, 3, 4, 5}, deps());
  fs::path dir = tmp.path() / "urun-gorsel";
  std::string one = (dir / image_file_name("u1", 2, url("/1.png"))).string();
  EXPECT_EQ(ready, (std::vector<std::pair<std::int64_t, std::string>>{{1, one}}));
  // The path written to the store is the same full path that was announced.
  EXPECT_EQ(image_local(1), one);
  EXPECT_EQ(testing::read_text(one), "/1.png");
  EXPECT_EQ(image_local(2), std::nullopt);  // not listed
  EXPECT_EQ(image_local(3), std::nullopt);
  EXPECT_EQ(image_local(4), "/eski/yol.png");
  // Downloads finish in no fixed order, so the lines are sorted before the comparison.
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::string>{
                          "urun gorseli indirilemedi (id=3, uid=u3): HTTP durum hatası 404 Not Found: " + url("/3.png"),
                          "urun gorseli indirilemedi (id=5, uid=u5): izin verilmeyen görsel host/şema: "
                          "http://cdn.example.com/5.png"}));

  // Without a list every pending item is taken; an empty list takes none and resolves no directory.
  ready.clear();
  reported.clear();
  auto no_dir = deps();
  no_dir.cache_dir = [] { return Result<fs::path>(std::unexpected(Error("yok"))); };
  warm(std::vector<std::int64_t>{}, no_dir);
  EXPECT_TRUE(reported.empty());
  // Three items are pending at this point (2, 3 and 5), yet the failed directory is reported once
  // for the run, not once per item.
  warm(std::nullopt, no_dir);
  EXPECT_EQ(reported, std::vector<std::string>{"urun gorseli warm: onbellek dizini cozulemedi: yok"});
  // A failure records nothing, so 3 and 5 are tried again and fail again. Item 1 was recorded by
  // the first run, which leaves 2 as the only new picture.
  warm(std::nullopt, deps());
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].first, 2);
}

TEST_F(ImageWarm, ThreeDownloadsRunSideBySide) {
  constexpr int kItems = 5;
  std::mutex m;
  std::condition_variable cv;
  int in_flight = 0, served = 0, most = 0;
  for (int i = 1; i <= kItems; ++i) {
    cloud.on("GET", "/" + std::to_string(i) + ".png", [&](const RecordedRequest&) {
      std::unique_lock lock(m);
      // Keeps the highest number of answers held at once. The fake runs this handler for several
      // requests together, so the counters are touched only under the lock.
      most = std::max(most, ++in_flight);
      cv.notify_all();
      // Holds each answer until three are in flight (or every remaining request is): downloads that ran one
      // after another would never get there. The run's three workers are all there is to run them.
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return in_flight >= 3 || served + in_flight == kItems; });
      --in_flight;
      ++served;
      cv.notify_all();
      return CannedResponse{200, "x", "image/png"};
    });
    item(i, ("u" + std::to_string(i)).c_str(), url("/" + std::to_string(i) + ".png"));
  }
  warm(std::nullopt, deps());
  // Fewer than three would mean the downloads waited for each other, more would mean the worker
  // limit was passed.
  EXPECT_EQ(most, 3);
  EXPECT_EQ(ready.size(), static_cast<std::size_t>(kItems));
  EXPECT_TRUE(reported.empty());
}

// Warm-ups against a host that does not answer: each request is queued and returns at once, the host never
// sees more than the three workers, and a picture asked for again while it is being fetched is not fetched
// twice.
TEST_F(ImageWarm, RequestsReturnAtOnceAndShareTheThreeWorkersWhileAHostHangs) {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  int in_flight = 0, most = 0;
  for (int i = 1; i <= 5; ++i) {
    std::string path = "/asili-" + std::to_string(i) + ".png";
    cloud.on("GET", path, [&](const RecordedRequest&) {
      std::unique_lock lock(m);
      most = std::max(most, ++in_flight);
      cv.notify_all();
      // Each answer stays here until the test opens the gate. The time limit keeps a failing test
      // from blocking for good.
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
      --in_flight;
      return CannedResponse{200, "x", "image/png"};
    });
    item(i, ("u" + std::to_string(i)).c_str(), url(path));
  }
  // Calls the warmer directly, because the fixture's helper waits for idle and could not return
  // while the answers are held. Each call asks for all five pending pictures, a hundred requests
  // on paper.
  for (int call = 0; call < 20; ++call) warmer.warm(store.shared(), std::nullopt, deps());
  {
    std::unique_lock lock(m);
    // The twenty calls above returned while the host holds every answer.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return in_flight == 3; }));
    // Set under the lock, so a handler cannot check the flag, miss the change and then go to sleep
    // on it.
    released = true;
    cv.notify_all();
  }
  // Must come after the block above has released the lock. The handlers need it to leave their
  // wait, and holding it here would keep the warmer from ever becoming idle.
  warmer.wait_idle();
  EXPECT_EQ(most, 3);
  EXPECT_EQ(cloud.requests().size(), 5u);  // one per picture, not one per call
  EXPECT_EQ(ready.size(), 5u);
  EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace morvika::pos
