/*
 * Drives the HTTP client against servers running on loopback: a scripted fake cloud that records
 * what it receives, a listener that accepts and never answers, and a port where nothing listens. A
 * typical test scripts a route, sends or streams a request, then checks both the client's result
 * and the request the server recorded. The rule running through it is that a status such as 404 or
 * 500 is a value, while a request that gets no full answer, or is refused before sending, is an
 * error carrying a Turkish sentence. Streaming adds callbacks for headers, chunks and stopping,
 * and its result says why the stream ended.
 */
#include "util/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <latch>

#include "fakes/fake_cloud.hpp"
#include "fakes/tcp_printer.hpp"
#include "support/hostile_tokens.hpp"
#include "support/log_capture.hpp"

namespace morvika {
namespace {

using morvika::testing::CannedResponse;
using morvika::testing::ChunkWriter;
using morvika::testing::FakeCloud;
using morvika::testing::RecordedRequest;
using morvika::testing::TcpPrinterListener;
using morvika::testing::closed_port;

TEST(HttpClient, SendsMethodHeadersAndBinaryBodyAndReadsTheAnswer) {
  FakeCloud cloud;
  cloud.on("POST", "/api/v1/pos/backup", CannedResponse{201, R"({"ok":true})"});
  // The explicit length of 9 keeps the NUL and the two bytes after it; built from the bare
  // literal, the string would end after "SQLite" and the test would no longer prove that binary
  // bodies survive.
  std::string bytes("SQLite\0\x01\xff", 9);
  HttpRequest req;
  req.method = "POST";
  // The base gets two extra slashes on purpose: join_url has to drop them, since the recorded path
  // below must start with a single one.
  req.url = join_url(cloud.base_url() + "//", "/api/v1/pos/backup");
  req.bearer("tok").header("Content-Type", "application/octet-stream").header("X-Backup-Filename", "pos-1.db");
  req.body = bytes;
  req.user_agent = "ZelvanoMorvika-Test/1.0";
  auto res = make_http_client()->send(req).value();
  EXPECT_EQ(res.status, 201);
  EXPECT_TRUE(res.ok());
  EXPECT_EQ(res.body, R"({"ok":true})");
  // The name is asked for in lower case, so callers need not match the server's spelling. The
  // canned answer names no content type of its own and is expected to arrive as JSON.
  EXPECT_EQ(res.header("content-type"), "application/json");

  auto got = cloud.requests().at(0);
  EXPECT_EQ(got.path, "/api/v1/pos/backup");
  EXPECT_EQ(got.header("Authorization"), "Bearer tok");
  EXPECT_EQ(got.header("X-Backup-Filename"), "pos-1.db");
  EXPECT_EQ(got.header("User-Agent"), "ZelvanoMorvika-Test/1.0");
  EXPECT_EQ(got.body, bytes);
}

TEST(HttpClient, StatusesAreAnswersAndTransportFailuresAreErrors) {
  FakeCloud cloud;
  cloud.on("GET", "/fail", CannedResponse{500, "boom", "text/plain"});
  cloud.on("GET", "/moved", [&](const RecordedRequest&) { return CannedResponse{302, "", "text/plain"}; });
  auto client = make_http_client();
  HttpRequest req;
  req.url = cloud.base_url() + "/fail";
  auto res = client->send(req).value();
  EXPECT_EQ(res.status, 500);
  EXPECT_FALSE(res.ok());
  EXPECT_EQ(res.body, "boom");

  HttpRequest json_req;
  json_req.method = "PUT";
  json_req.url = cloud.base_url() + "/unscripted";
  json_req.json(Json{{"b", 1}, {"a", "ş"}});
  // A path nobody scripted is answered with 404 yet still recorded, which is why requests().back()
  // below is this PUT.
  EXPECT_EQ(client->send(json_req).value().status, 404);
  EXPECT_EQ(cloud.requests().back().body, R"({"a":"ş","b":1})");
  EXPECT_EQ(cloud.requests().back().header("Content-Type"), "application/json");

  HttpRequest refused;
  refused.url = "http://127.0.0.1:1/x";
  auto err = client->send(refused);
  ASSERT_FALSE(err.has_value());
  // Only the presence of a text matters here; the exact sentences are compared in the transport
  // failure tests further down.
  EXPECT_FALSE(err.error().chain().empty());
}

TEST(HttpClient, RequestTimeOutIsAnError) {
  FakeCloud cloud;
  // Shared with the handler, which a loaded machine may run only after this test body has ended.
  auto release = std::make_shared<std::latch>(1);
  // The latch is captured by value, so the handler holds its own reference and can still wait on
  // it after the test's pointer is gone.
  cloud.on("GET", "/slow", [release](const RecordedRequest&) {
    release->wait();
    return CannedResponse{200, "{}"};
  });
  HttpRequest req;
  req.url = cloud.base_url() + "/slow";
  req.timeout = std::chrono::milliseconds(200);
  auto res = make_http_client()->send(req);
  // Released before the assertion: a failing ASSERT returns from the test at once, and the handler
  // would then wait on the latch for ever.
  release->count_down();
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().chain(), "sunucu zamanında yanıt vermedi (zaman aşımı)");
}

// A request that gets no answer is told in Turkish, whatever the reason; the transport's own words go to the
// log, once for each server and kind of failure until that server answers again.
TEST(HttpClient, TransportFailuresAreToldInTurkishAndLoggedAsTheyAre) {
  FakeCloud plain;  // speaks plain HTTP: a TLS handshake with it fails
  plain.on("GET", "/ok", CannedResponse{200, "{}"});
  TcpPrinterListener silent(TcpPrinterListener::Mode::never_read);  // accepts, never answers
  const std::uint16_t refused = closed_port();
  // Only the silent server needs the time-out short; the others fail at once, however busy the machine.
  struct Case {
    const char* what;
    std::string url;
    std::string told;
    // Matched as a substring, since the rest of the account may vary. 111 is ECONNREFUSED on
    // Linux, so this row is tied to that platform.
    std::string logged;  // part of the log line's technical account
    std::chrono::milliseconds timeout;
  } cases[] = {
      {"nothing listens", fmt::format("http://127.0.0.1:{}/x", refused),
       "sunucu bağlantıyı reddetti (sunucu kapalı olabilir)", "(os error 111)", std::chrono::seconds(15)},
      {"accepts and never answers", fmt::format("http://127.0.0.1:{}/x", silent.port()),
       "sunucu zamanında yanıt vermedi (zaman aşımı)", "Timeout was reached (28)", std::chrono::milliseconds(300)},
      {"not TLS", fmt::format("https://127.0.0.1:{}/x", plain.port()), "sunucuyla güvenli bağlantı (TLS) kurulamadı",
       "(35)", std::chrono::seconds(15)},
  };
  auto client = make_http_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case, so that the count of one warning below covers this server
    // alone.
    testing::ScopedLogCapture logs;
    HttpRequest req;
    // The query carries a phone number, as a real request might. It must reach neither the error
    // text nor the log, and the search for "0555" below looks for its first digits.
    req.url = c.url + "?telefon=05551234567";
    req.timeout = c.timeout;
    // Sent twice to the same server with the same failure: the caller is told both times, but the
    // log gets one line.
    for (int i = 0; i < 2; ++i) {
      auto res = client->send(req);
      ASSERT_FALSE(res.has_value());
      EXPECT_EQ(res.error().chain(), c.told);
    }
    auto warnings = logs.messages(log::Level::warn);
    ASSERT_EQ(warnings.size(), 1u) << fmt::format("{}", fmt::join(warnings, "\n"));
    std::string origin = c.url.substr(0, c.url.find('/', 8));
    EXPECT_TRUE(warnings[0].starts_with(fmt::format("ag hatasi ({}): ", origin))) << warnings[0];
    EXPECT_NE(warnings[0].find(c.logged), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[0].find("0555"), std::string::npos) << warnings[0];  // no query, no path
  }

  // Once the server answers, its next failure is logged again.
  testing::ScopedLogCapture logs;
  FakeCloud later;
  later.on("GET", "/ok", CannedResponse{200, "{}"});
  // The connection is dropped instead of answered, so one server can both fail and succeed, which
  // the closed port and the silent listener above cannot.
  later.on("GET", "/kesik", testing::dropped_connection());
  HttpRequest dropped;
  dropped.url = later.base_url() + "/kesik";
  HttpRequest ok;
  ok.url = later.base_url() + "/ok";
  // Round one fails twice and logs once, then the good answer clears the memory of that failure;
  // round two does the same. Four failures thus give two lines. Without the reset there would be
  // one, and without the suppression four.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2; ++i) {
      auto res = client->send(dropped);
      ASSERT_FALSE(res.has_value());
      EXPECT_EQ(res.error().chain(), "sunucunun yanıtı yarıda kesildi");
    }
    ASSERT_TRUE(client->send(ok).has_value());
  }
  // Counting only lines that start with this server's origin keeps other log output from changing
  // the result.
  EXPECT_EQ(logs.count_containing(fmt::format("ag hatasi ({}): ", later.base_url())), 2u);
}

// Every kind of failure has its own Turkish sentence; what has none says it is a network failure.
TEST(HttpClient, EveryKindOfTransportFailureHasATurkishSentence) {
  struct Case {
    // The second number refines the first: code 7 has three rows, where ECONNREFUSED and
    // ENETUNREACH get their own sentences and 0 falls back to a plain "could not connect". Code 99
    // stands for a code without a sentence and gets the general one.
    int code, os_errno;
    std::string_view text;
  } cases[] = {
      {28, 0, "sunucu zamanında yanıt vermedi (zaman aşımı)"},
      {6, 0, "sunucunun adı çözülemedi (DNS) — internet bağlantısını kontrol edin"},
      {7, ECONNREFUSED, "sunucu bağlantıyı reddetti (sunucu kapalı olabilir)"},
      {7, ENETUNREACH, "sunucunun ağına erişilemiyor — internet bağlantısını kontrol edin"},
      {7, 0, "sunucuya bağlanılamadı"},
      {60, 0, "sunucunun güvenlik sertifikası doğrulanamadı"},
      {35, 0, "sunucuyla güvenli bağlantı (TLS) kurulamadı"},
      {52, 0, "sunucu yanıt vermeden bağlantıyı kapattı"},
      {56, 0, "sunucuyla bağlantı koptu"},
      {47, 0, "sunucu çok fazla yönlendirme yaptı"},
      {99, 0, "sunucuyla iletişim kurulamadı (ağ hatası)"},
  };
  // The failure note prints only the code, so for the three rows with 7 the expected text tells
  // which one failed.
  for (const Case& c : cases) EXPECT_EQ(network_failure_text(c.code, c.os_errno), c.text) << c.code;
}

TEST(HttpClient, StreamDeliversChunksOfA2xxBodyAsTheyArrive) {
  FakeCloud cloud;
  // The event is cut in the middle of a word to show that the pieces are handed on unchanged and
  // in order. Only the joined text is compared, because the client may receive the two writes in
  // other portions.
  cloud.on_stream("GET", "/stream", 200, [](const RecordedRequest&, const ChunkWriter& write) {
    write("eve");
    write("nt: pos_event\n\n");
  });
  std::string got;
  HttpRequest req;
  req.url = cloud.base_url() + "/stream";
  auto res = make_http_client()->stream(req, {}, [&](std::string_view c) { got += c; }).value();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.end, StreamEnd::finished);
  EXPECT_EQ(got, "event: pos_event\n\n");
}

// A refused stream still returns a value with its status, so the caller can react to the 401; the
// chunk callback must not run, or "denied" would be taken for stream data.
TEST(HttpClient, StreamRefusesTheBodyOfOtherStatuses) {
  FakeCloud cloud;
  cloud.on("GET", "/stream", CannedResponse{401, "denied", "text/plain"});
  int chunks = 0;
  HttpRequest req;
  req.url = cloud.base_url() + "/stream";
  auto res = make_http_client()->stream(req, {}, [&](std::string_view) { ++chunks; }).value();
  EXPECT_EQ(res.status, 401);
  EXPECT_EQ(chunks, 0);
}

TEST(HttpClient, StreamEndsOnIdleTimeOutAndOnStop) {
  FakeCloud cloud;
  std::atomic<bool> done{false};
  // Sends one line and then holds the connection open in silence until done is set, so neither
  // stream below can end because the server finished.
  cloud.on_stream("GET", "/quiet", 200, [&](const RecordedRequest&, const ChunkWriter& write) {
    write(": hello\n");
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  HttpRequest req;
  req.url = cloud.base_url() + "/quiet";
  StreamOptions idle;
  // One second without data must end the stream although the server has already sent a line: the
  // limit concerns silence, not the whole duration.
  idle.idle_timeout = std::chrono::seconds(1);
  auto res = make_http_client()->stream(req, idle, [](std::string_view) {}).value();
  EXPECT_EQ(res.end, StreamEnd::idle_timeout);

  std::atomic<bool> stop{false};
  StreamOptions stoppable;
  stoppable.should_stop = [&] { return stop.load(); };
  // The first chunk sets the flag and should_stop then reports it, so the stream is stopped after
  // it has really begun. No idle limit is set here, which leaves the flag as the expected reason.
  auto res2 = make_http_client()->stream(req, stoppable, [&](std::string_view) { stop = true; }).value();
  EXPECT_EQ(res2.end, StreamEnd::stopped);
  // Both handlers are still looping at this point, because a client that leaves does not change
  // done; this lets them return.
  done = true;
}

TEST(HttpClient, StreamCanLeaveARedirectAndAnUnwantedBodyToTheCaller) {
  FakeCloud cloud;
  cloud.on("GET", "/moved", CannedResponse{302, "redirect body", "text/plain", {{"Location", "/there"}}});
  cloud.on("GET", "/there", CannedResponse{200, "arrived", "text/plain", {{"X-Size", "7"}}});
  auto client = make_http_client();
  HttpRequest req;
  req.url = cloud.base_url() + "/moved";
  req.follow_redirects = false;
  std::string got;
  std::vector<long> seen;
  StreamOptions watch;
  // Returning true asks for the body. For the unfollowed 302 that is not enough: "redirect body"
  // still must not reach the chunk callback.
  watch.on_headers = [&](long status, const HttpHeaders&) {
    seen.push_back(status);
    return true;
  };
  auto moved = client->stream(req, watch, [&](std::string_view c) { got += c; }).value();
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(got, "");
  // The streamed headers are wrapped in an HttpResponse just to use its lookup by name.
  EXPECT_EQ((HttpResponse{moved.status, moved.headers, ""}.header("location")), "/there");

  // Followed by the client, only the final answer is shown to the caller.
  req.follow_redirects = true;
  auto followed = client->stream(req, watch, [&](std::string_view c) { got += c; }).value();
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(got, "arrived");
  // The list is shared by both calls: 302 comes from the first and 200 from the second. Had the
  // followed redirect been shown as well, it would read 302, 302, 200.
  EXPECT_EQ(seen, (std::vector<long>{302, 200}));

  StreamOptions refuse;
  refuse.on_headers = [](long, const HttpHeaders& headers) {
    // False for the answer of /there, whose X-Size is "7", so the caller turns the body down after
    // seeing the headers. The stream then ends as stopped, not as an error. The 200 is only a
    // filler for the lookup.
    return HttpResponse{200, headers, ""}.header("X-Size") != "7";
  };
  got.clear();
  auto refused = client->stream(req, refuse, [&](std::string_view c) { got += c; }).value();
  EXPECT_EQ(refused.end, StreamEnd::stopped);
  EXPECT_EQ(got, "");
}

// A header value with a line break or a NUL would make the server read lines the caller never wrote (or lose
// the rest of the value): the request is refused whole, sent neither whole nor streamed, and says which header.
TEST(HttpClient, AHeaderThatWouldBreakItsLineIsNeverSent) {
  FakeCloud cloud;
  cloud.on("GET", "/api/v1/print/jobs", CannedResponse{200, "{}"});
  auto client = make_http_client();
  struct Place {
    std::string header;
    // Writes the hostile value through the same call or field a caller would use, so each route
    // into the header block is tried with each token.
    std::function<void(HttpRequest&, const std::string&)> put;
  } places[] = {
      {"Authorization", [](HttpRequest& r, const std::string& v) { r.bearer(v); }},
      {"X-Backup-Filename", [](HttpRequest& r, const std::string& v) { r.header("X-Backup-Filename", v); }},
      {"User-Agent", [](HttpRequest& r, const std::string& v) { r.user_agent = v; }},
  };
  for (const auto& hostile : testing::hostile_tokens()) {
    for (const auto& place : places) {
      SCOPED_TRACE(hostile.what + " in " + place.header);
      HttpRequest req;
      req.url = cloud.base_url() + "/api/v1/print/jobs";
      place.put(req, hostile.token);
      // The message names the header but leaves out its value, which may be a secret such as the
      // bearer token.
      const std::string refused = "istek başlığı geçersiz karakter içeriyor (" + place.header + "); istek gönderilmedi";
      auto sent = client->send(req);
      ASSERT_FALSE(sent.has_value());
      EXPECT_EQ(sent.error().chain(), refused);
      std::string body;
      auto streamed = client->stream(req, {}, [&](std::string_view c) { body += c; });
      ASSERT_FALSE(streamed.has_value());
      EXPECT_EQ(streamed.error().chain(), refused);
    }
  }
  // Checked before the clean request below, which does get recorded: at this point no hostile
  // request may have reached the server, not even in part.
  EXPECT_TRUE(cloud.requests().empty());

  // The same request with clean values goes out as it is, and only with the headers it was given.
  HttpRequest clean;
  clean.url = cloud.base_url() + "/api/v1/print/jobs";
  clean.bearer("jeton").header("X-Backup-Filename", "pos-1.db");
  clean.user_agent = "ZelvanoMorvika-Test/1.0";
  ASSERT_EQ(client->send(clean).value().status, 200);
  auto got = cloud.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer jeton");
  // Looking up a header that was not sent yields an empty string.
  EXPECT_EQ(got[0].header(std::string(testing::kInjectedHeader)), "");
}

TEST(HttpClient, ReasonPhrases) {
  EXPECT_EQ(http_reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(http_reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(http_reason_phrase(299), "<unknown status code>");
  // All trailing slashes of the base go, not just one, and the path's own slash is the one that
  // remains.
  EXPECT_EQ(join_url("https://a.example///", "/api/v1/x"), "https://a.example/api/v1/x");
}

}  // namespace
}  // namespace morvika
