/*
 * Tests the print agent's cloud calls in two layers. Signing, the base address and the error texts
 * are checked as plain functions against fixed values; fetching jobs, acknowledging them and
 * sending heartbeats then run over HTTP against a fake cloud. There the cloud object records what
 * arrived, while the print service on top of it checks tokens and counts refusals, so tests can
 * look at both the request sent and its verdict. Tests that need a fixed timestamp install a
 * manual clock and clear it afterwards, as the clock is shared by the whole process.
 */
#include "agent/agent_api.hpp"

#include <gtest/gtest.h>

#include "core/agent/agent_fixture.hpp"
#include "fakes/tcp_printer.hpp"
#include "support/hostile_tokens.hpp"
#include "support/log_capture.hpp"

namespace morvika::agent {
namespace {

using testing::FakeCloud;
using testing::FakePrintCloud;
using testing::kAgentToken;

constexpr std::string_view kEmptyBodyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Fixed so that the signatures can be compared with known values; the signing in use draws a new
// nonce for each request.
constexpr std::string_view kNonce = "3f2b8c1d9e4a4b7c8d2e1f0a9b8c7d6e";

// The expected values were computed with the openssl command-line tool:
//   printf 'GET\n/api/v1/print/jobs\n1741345500\n<nonce>\n<sha256 of the body>' |
//     openssl dgst -sha256 -hmac <key> -binary | openssl base64 -A | tr '+/' '-_' | tr -d '='
TEST(AgentApi, SignatureKnownAnswers) {
  struct Case {
    std::string key, method, path, timestamp, body, signature;
  } cases[] = {
      {"cihaz-anahtari-42", "GET", "/api/v1/print/jobs", "1741345500", "",
       "IzZFp9eYE0SJtWSNlyJOBqbWv4wE6cO3HYxqyOO4d7E"},
      {"cihaz-anahtari-42", "POST", "/api/v1/print/jobs/42/ack", "1741345500", R"({"result":"printed"})",
       "-9_4et4Vnc1u1d0CptL0pkqwO-C6bdy5bOE7KO9nUOY"},
      // A key longer than one HMAC block is hashed first.
      {std::string(100, 'k'), "POST", "/api/v1/print/heartbeat", "0", "{}",
       "CsQw2OkbR-_wB16YTmACPUMDqlGQ6-g82nM7nwp89wA"},
  };
  for (const auto& c : cases) {
    std::string got = request_signature(c.key, c.method, c.path, c.timestamp, kNonce, c.body);
    EXPECT_EQ(got, c.signature) << c.path;
    // HMAC-SHA-256 yields 32 bytes, which base64 writes as 44 characters with one "=" at the end;
    // without the padding 43 remain.
    EXPECT_EQ(got.size(), 43u);
    EXPECT_EQ(got.find_first_of("+/="), std::string::npos);
  }
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once. The leading "00" also shows that small bytes keep both digits.
  EXPECT_EQ(hex_lower(std::string("\x00\xab\xff", 3)), "00abff");
  // The body digest the GET is signed with, and the canonical text around it: four line feeds, the digest last.
  EXPECT_EQ(hex_lower(sha256("")), kEmptyBodyDigest);
  std::string canonical = fmt::format("GET\n/api/v1/print/jobs\n1741345500\n{}\n{}", kNonce, kEmptyBodyDigest);
  EXPECT_EQ(std::ranges::count(canonical, '\n'), 4);
  // Same key and fields as the first case, but built from the single helpers. If only the case
  // above fails, look at how request_signature joins the parts; if this fails too, look at the
  // digest, HMAC or encoding.
  EXPECT_EQ(base64url_unpadded(hmac_sha256("cihaz-anahtari-42", canonical)), cases[0].signature);
}

TEST(AgentApi, SigningAddsTheThreeHeadersInOrder) {
  set_clock(std::make_shared<ManualClock>(SysTime(std::chrono::seconds(1741345500))));
  HttpRequest request;
  // Added before signing, so the bearer header takes index 0 and the three signing headers follow
  // at 1 to 3.
  request.bearer("tok");
  sign_request(request, "tok", "POST", "/api/v1/print/heartbeat", "{}");
  // Cleared before the first ASSERT, because a failed ASSERT leaves the test body and would hand
  // the fixed clock on to later tests.
  set_clock(nullptr);
  ASSERT_EQ(request.headers.size(), 4u);
  EXPECT_EQ(request.headers[0].first, "Authorization");
  EXPECT_EQ(request.headers[1].first, "X-Durnavi-Nonce");
  EXPECT_EQ(request.headers[2], (std::pair<std::string, std::string>{"X-Durnavi-Timestamp", "1741345500"}));
  EXPECT_EQ(request.headers[3].first, "X-Durnavi-Signature");
  // The nonce differs on each run, so the expected signature is computed from the one the request
  // carries.
  EXPECT_EQ(request.headers[3].second,
            FakePrintCloud::expected_signature("tok", "POST", "/api/v1/print/heartbeat", "1741345500",
                                               request.headers[1].second, "{}"));
  // A clock before 1970 signs with "0".
  set_clock(std::make_shared<ManualClock>(SysTime(std::chrono::seconds(-5))));
  HttpRequest early;
  sign_request(early, "tok", "GET", "/api/v1/print/jobs", "");
  set_clock(nullptr);
  // This request has no bearer header, so the timestamp sits at index 1 here and not at 2.
  EXPECT_EQ(early.headers[1], (std::pair<std::string, std::string>{"X-Durnavi-Timestamp", "0"}));
}

TEST(AgentApi, ClientBaseAddress) {
  EXPECT_EQ(agent_http_client("https://bulut.example//").value().base, "https://bulut.example");
  EXPECT_EQ(agent_http_client("https://bulut.example/").value().base, "https://bulut.example");
  // Trailing slashes are cut before the check for emptiness, so an address made only of slashes
  // fails like an empty one.
  for (std::string_view empty : {"", "/", "///"}) {
    auto client = agent_http_client(empty);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().chain(), "api_base bos");
  }
}

TEST(AgentApi, ErrorTexts) {
  EXPECT_EQ(api_error_text({ApiError::Kind::unauthorized}), "Unauthorized");
  EXPECT_EQ(api_error_text({ApiError::Kind::server, 503}), "Server(503)");
  // The message is quoted with its quotes, backslashes and line breaks escaped, which keeps the
  // text on one line.
  EXPECT_EQ(api_error_text({ApiError::Kind::network, 0, "baglanti \"reddedildi\" \\ yol\n"}),
            R"(Network("baglanti \"reddedildi\" \\ yol\n"))");
  // A tab has a short escape; a control character without one is written by its hexadecimal code
  // point.
  EXPECT_EQ(api_error_text({ApiError::Kind::parse, 0, "satir\tsonu\x01"}), R"(Parse("satir\tsonu\u{1}"))");
}

// The members' order matters: the print service holds on to the cloud it is built with, so the
// cloud has to be declared before it, and is then destroyed after it.
class AgentApiCalls : public ::testing::Test {
 protected:
  AgentApi api(const std::string& base) { return agent_http_client(base).value(); }

  testing::TempHome home;
  FakeCloud cloud;
  FakePrintCloud print{cloud, std::string(kAgentToken)};
};

TEST_F(AgentApiCalls, RequestsCarryTheTokenOnlyAsBearerAndSignature) {
  testing::ScopedLogCapture log;
  print.accept_ack(42);
  print.accept_ack(-5);
  // The extra slash at the end must not show up in the paths compared below.
  auto client = api(print.base_url() + "/");
  ASSERT_TRUE(fetch_jobs(client, kAgentToken).has_value());
  ASSERT_TRUE(ack_job(client, kAgentToken, 42, {"printed", std::nullopt}).has_value());
  // A negative id goes into the path unchanged, and the quotes in the error text must arrive
  // escaped in the JSON body.
  ASSERT_TRUE(ack_job(client, kAgentToken, -5, {"error", "kagit \"bitti\""}).has_value());
  ASSERT_TRUE(send_heartbeat(client, kAgentToken).has_value());
  // Shows that the print service took all four requests, which the header checks below can't tell
  // by themselves.
  EXPECT_EQ(print.refused(), 0u);

  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 4u);
  struct Expect {
    std::string method, path, body;
  } expected[] = {
      {"GET", "/api/v1/print/jobs", ""},
      {"POST", "/api/v1/print/jobs/42/ack", R"({"result":"printed"})"},
      {"POST", "/api/v1/print/jobs/-5/ack", R"({"result":"error","error":"kagit \"bitti\""})"},
      {"POST", "/api/v1/print/heartbeat", "{}"},
  };
  // The bodies are compared as exact text, since the signature covers their bytes. "result" comes
  // before "error", and "error" is left out altogether when there is none.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.method, expected[i].method);
    EXPECT_EQ(r.path, expected[i].path);
    EXPECT_EQ(r.body, expected[i].body);
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(kAgentToken));
    EXPECT_EQ(r.header("User-Agent"), "DurnaviPrintAgent/2.0 (WebKitGTK)");
    EXPECT_EQ(r.header("Content-Type"), r.method == "POST" ? "application/json" : "");
    std::string nonce = r.header("X-Durnavi-Nonce");
    // An ASSERT, because the next checks index into the nonce. It is a version 4 UUID without
    // dashes: the digit at 12 is the version and the one at 16 the variant, as in kNonce, which
    // has '4' and '8' there.
    ASSERT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce[12], '4');
    EXPECT_NE(std::string_view("89ab").find(nonce[16]), std::string_view::npos);
    // Together with the empty query above, this keeps the token out of everything but the headers.
    EXPECT_EQ(r.body.find(kAgentToken), std::string::npos);
  }
  testing::expect_token_never_logged(log);
}

// With the clock held still, both heartbeats share key, method, path, timestamp and body, so only
// the nonce can make their signatures differ.
TEST_F(AgentApiCalls, TwoRequestsInOneSecondAreSignedApart) {
  set_clock(std::make_shared<ManualClock>(SysTime(std::chrono::seconds(1741345500))));
  auto client = api(print.base_url());
  ASSERT_TRUE(send_heartbeat(client, kAgentToken).has_value());
  ASSERT_TRUE(send_heartbeat(client, kAgentToken).has_value());
  set_clock(nullptr);
  auto r = cloud.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].header("X-Durnavi-Timestamp"), "1741345500");
  EXPECT_EQ(r[1].header("X-Durnavi-Timestamp"), "1741345500");
  EXPECT_NE(r[0].header("X-Durnavi-Nonce"), r[1].header("X-Durnavi-Nonce"));
  EXPECT_NE(r[0].header("X-Durnavi-Signature"), r[1].header("X-Durnavi-Signature"));
}

TEST_F(AgentApiCalls, ABasePathStaysOutOfTheSignedPath) {
  // A second print service on the same cloud, mounted under a base path. The request must arrive
  // under the full path, yet its signature must match the one made for the path without the
  // prefix.
  FakePrintCloud tenant(cloud, std::string(kAgentToken), "/kiraci/7");
  auto fetched = fetch_jobs(api(tenant.base_url()), kAgentToken);
  ASSERT_TRUE(fetched.has_value());
  EXPECT_EQ(cloud.requests().back().path, "/kiraci/7/api/v1/print/jobs");
  EXPECT_EQ(tenant.fetches(), 1u);
  EXPECT_EQ(tenant.refused(), 0u);
}

TEST_F(AgentApiCalls, AWrongTokenIsRefused) {
  auto fetched = fetch_jobs(api(print.base_url()), "baska-jeton");
  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error(), (ApiError{ApiError::Kind::unauthorized}));
  // The refusal came from the print service, so the request did reach the cloud and the error
  // isn't a local one.
  EXPECT_EQ(print.refused(), 1u);
}

// A token that would write header lines of its own (or lose the rest of its header), or that no request could
// carry, never leaves: each of the three calls fails as a network failure saying why, and the cloud hears
// nothing.
TEST_F(AgentApiCalls, ATokenThatCouldNeverBeSentIsNeverSent) {
  // The acknowledgement of job 42 would succeed if it were sent, so the failure below can only
  // come from the token.
  print.accept_ack(42);
  auto client = api(print.base_url());
  for (const auto& token : testing::refused_tokens()) {
    SCOPED_TRACE(token.what);
    const ApiError refused{ApiError::Kind::network, 0, token.reason};
    auto fetched = fetch_jobs(client, token.token);
    ASSERT_FALSE(fetched.has_value());
    EXPECT_EQ(fetched.error(), refused);
    EXPECT_EQ(ack_job(client, token.token, 42, {"printed", std::nullopt}).error(), refused);
    EXPECT_EQ(send_heartbeat(client, token.token).error(), refused);
  }
  EXPECT_EQ(api_error_text({ApiError::Kind::network, 0, "cihaz jetonu gecersiz karakter iceriyor"}),
            R"(Network("cihaz jetonu gecersiz karakter iceriyor"))");
  // Staff read each kind in Turkish; the technical form stays in the log.
  EXPECT_EQ(api_error_status_text({ApiError::Kind::network, 0, "sunucuya bağlanılamadı"}), "sunucuya bağlanılamadı");
  EXPECT_EQ(api_error_status_text({ApiError::Kind::server, 500, ""}), "bulut sunucu hatası: HTTP 500");
  EXPECT_EQ(api_error_status_text({ApiError::Kind::parse, 0, "parse error at line 1"}),
            "bulut yanıtı okunamadı (geçerli JSON değil)");
  EXPECT_EQ(api_error_status_text({ApiError::Kind::unauthorized, 0, ""}), "bulut yetkilendirmesi reddedildi (401)");
  // Checked once after the loop, so it covers all three calls for every token in the list.
  EXPECT_TRUE(cloud.requests().empty());
}

// Which answers count as a job list. A 404 means no jobs, whereas a 204 is an error although it is
// a success status. An object without "data", or with null there, is an empty list, but a bare
// array or number is a parse error. Entries that aren't objects are still counted here, so the
// mixed list has 3.
TEST_F(AgentApiCalls, JobListAnswers) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::size_t> jobs;  // none: the call fails
    std::string error;
  } cases[] = {
      {404, "", 0, ""},
      {204, "", std::nullopt, "Server(204)"},
      {500, "{}", std::nullopt, "Server(500)"},
      {401, "", std::nullopt, "Unauthorized"},
      {200, R"({"data":[]})", 0, ""},
      {200, R"({"jobs":[{"id":1}]})", 0, ""},
      {200, R"({"data":null})", 0, ""},
      {200, R"([{"id":1,"type":"order","target":"kitchen","payload":{}}])", std::nullopt, "Parse"},
      {200, "42", std::nullopt, "Parse"},
      {200, R"({"data":[{"id":1},"bozuk",3]})", 3, ""},
      {200, "<html><body>Bakim</body></html>", std::nullopt, "Parse"},
  };
  auto client = api(print.base_url());
  for (const auto& c : cases) {
    print.answer_jobs_with(c.status, c.body);
    auto fetched = fetch_jobs(client, kAgentToken);
    // Asks whether a count is expected at all, not whether it is above zero: the cases with 0 jobs
    // belong in this branch.
    if (c.jobs) {
      ASSERT_TRUE(fetched.has_value()) << c.status << " " << c.body;
      EXPECT_EQ(fetched->size(), *c.jobs) << c.body;
    } else {
      ASSERT_FALSE(fetched.has_value()) << c.status << " " << c.body;
      // Only the start is compared, as parse errors carry further detail.
      EXPECT_TRUE(api_error_text(fetched.error()).starts_with(c.error)) << api_error_text(fetched.error());
    }
  }
}

TEST_F(AgentApiCalls, AcksAndHeartbeatsTakeAnySuccess) {
  // Any status in the 200 range will do, even with an empty body; the 409 must come back with its
  // number.
  cloud.on("POST", "/api/v1/print/jobs/9/ack", testing::CannedResponse{202, ""});
  cloud.on("POST", "/api/v1/print/jobs/10/ack", testing::CannedResponse{409, ""});
  auto client = api(print.base_url());
  EXPECT_TRUE(ack_job(client, kAgentToken, 9, {"printed", std::nullopt}).has_value());
  EXPECT_EQ(ack_job(client, kAgentToken, 10, {"printed", std::nullopt}).error(),
            (ApiError{ApiError::Kind::server, 409}));
  print.answer_heartbeat_with(401);
  EXPECT_EQ(send_heartbeat(client, kAgentToken).error(), (ApiError{ApiError::Kind::unauthorized}));
  // Nothing listens on this port, so the connection itself fails and no HTTP status exists. The
  // rest of the message isn't pinned down.
  auto unreachable = send_heartbeat(api("http://127.0.0.1:" + std::to_string(testing::closed_port())), kAgentToken);
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_EQ(unreachable.error().kind, ApiError::Kind::network);
  EXPECT_TRUE(api_error_text(unreachable.error()).starts_with("Network(\"")) << api_error_text(unreachable.error());
}

// An acknowledgement or a heartbeat is done only by the cloud's own answer, as every write of the sync is: a
// redirect is not followed, and a page or JSON of another kind answering 200 is not taken. The job read
// follows no redirect to another host either: jobs listed there would be printed.
TEST_F(AgentApiCalls, WritesTakeOnlyTheCloudsOwnAnswerAndNoReadLeavesItsHost) {
  FakeCloud portal;
  // The portal answers every request with something that would pass as success, so a redirect that
  // was followed would look like a finished write or a printable job.
  portal.on_match("POST", ".*", [](const auto&) { return testing::CannedResponse{200, R"({"ok":true})"}; });
  portal.on_match("GET", ".*", [](const auto&) {
    return testing::CannedResponse{200, R"({"data":[{"id":1,"type":"order","target":"kitchen","payload":{}}]})"};
  });
  const std::string redirected = "bulut yazma isteğini başka bir adrese yönlendirdi (HTTP 302)";
  struct Case {
    testing::CannedResponse answer;
    std::optional<ApiError> error;  // none: taken as done
  } cases[] = {
      {{200, "{}"}, std::nullopt},
      {{204, ""}, std::nullopt},
      {{302, "", "text/html", {{"Location", portal.base_url() + "/giris"}}},
       ApiError{ApiError::Kind::network, 0, redirected}},
      {{307, "", "text/html", {{"Location", "/api/v1/print/baska"}}},
       ApiError{ApiError::Kind::network, 0, "bulut yazma isteğini başka bir adrese yönlendirdi (HTTP 307)"}},
      {{200, "<html>Giriş yapın</html>", "text/html"},
       ApiError{ApiError::Kind::parse, 0, "bulut yanıtı okunamadı (geçerli JSON değil)"}},
      {{200, "[1,2,3]"}, ApiError{ApiError::Kind::parse, 0, "bulut yanıtı okunamadı (JSON nesnesi değil)"}},
  };
  auto client = api(print.base_url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.status);
    // Both write routes get the same answer, and each round replaces the one before. The 307
    // points back to the same host and must be refused as well, so it is the redirect that counts
    // and not its target.
    cloud.on("POST", "/api/v1/print/jobs/9/ack", c.answer);
    cloud.on("POST", "/api/v1/print/heartbeat", c.answer);
    auto acked = ack_job(client, kAgentToken, 9, {"printed", std::nullopt});
    auto beat = send_heartbeat(client, kAgentToken);
    // Success is turned into an empty optional, so one comparison covers both outcomes: nullopt in
    // the table means the call must succeed.
    EXPECT_EQ(acked ? std::optional<ApiError>() : acked.error(), c.error);
    EXPECT_EQ(beat ? std::optional<ApiError>() : beat.error(), c.error);
  }

  cloud.on("GET", "/api/v1/print/jobs", testing::CannedResponse{302, "", "text/html", {{"Location", portal.base_url() + "/api/v1/print/jobs"}}});
  auto fetched = fetch_jobs(client, kAgentToken);
  ASSERT_FALSE(fetched.has_value());
  // A read names itself as such in the error; the writes above have their own wording.
  EXPECT_EQ(fetched.error(),
            (ApiError{ApiError::Kind::network, 0, "bulut okuma isteğini başka bir adrese yönlendirdi (HTTP 302)"}));
  // The real proof that no redirect was followed: the portal saw no request from any of the calls,
  // reads and writes alike.
  EXPECT_TRUE(portal.requests().empty());
}

}  // namespace
}  // namespace morvika::agent
