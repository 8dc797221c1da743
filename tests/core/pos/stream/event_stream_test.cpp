/*
 * Checks how the bytes of the cloud's event stream become rings of a wake signal. The EventLines
 * tests feed chunks straight into a buffer and count the finished event lines, while the
 * EventStream tests run read_event_stream on a second thread against a local fake cloud. A test
 * there sets up the fake's answer first, since connect() starts reading at once, then sends body
 * text and waits on the future. The outcome is read from the returned Status, the wake signal and
 * the requests the fake recorded.
 */
#include "pos/stream/event_stream.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_cloud.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

TEST(EventLines, OnlyAnEventLineNamingTheChangeRings) {
  struct Case {
    std::string_view chunk;
    int rings;
  } cases[] = {
      {"event: pos_event\n\n", 1},
      {"event:pos_event\r\n", 1},
      {"event:  pos_event  \n", 1},
      {"event: pos_event\ndata: {}\n\nevent: pos_event\n", 2},
      {" event: pos_event\n", 0},
      {"event: pos_event_x\n", 0},
      {"Event: pos_event\n", 0},
      {"data: pos_event\n", 0},
      {": pos_event\n", 0},
      {"event: pos_event", 0},  // not a line until its line feed arrives
  };
  for (const auto& c : cases) {
    EventLineBuffer lines;
    // feed() returns how many matching lines this chunk completed. A fresh buffer per case keeps
    // the last, unfinished line from leaking into another one.
    EXPECT_EQ(lines.feed(c.chunk), c.rings) << c.chunk;
  }
}

TEST(EventLines, ASplitLineRingsOnceItsLineFeedArrives) {
  EventLineBuffer lines;
  EXPECT_EQ(lines.feed("eve"), 0);
  EXPECT_EQ(lines.feed("nt: pos_"), 0);
  EXPECT_EQ(lines.feed("event\n"), 1);
  // Only an unfinished tail is kept, so the buffer is empty again after the line feed.
  EXPECT_EQ(lines.size(), 0u);
  // Invalid bytes become replacement characters and never make an event line.
  EXPECT_EQ(lines.feed("event: pos_event\xff\n"), 0);
}

// 60,000 bytes without a line feed are still held, but 70,000 are not: the whole buffer goes,
// including the chunk that took it over the cap.
TEST(EventLines, AnEndlessLineIsDroppedPastTheCap) {
  EventLineBuffer lines;
  EXPECT_EQ(lines.feed(std::string(60'000, 'x')), 0);
  EXPECT_EQ(lines.size(), 60'000u);
  EXPECT_EQ(lines.feed(std::string(10'000, 'x')), 0);
  EXPECT_EQ(lines.size(), 0u);
  // What follows is read as a line of its own.
  EXPECT_EQ(lines.feed("event: pos_event\n"), 1);
}

class EventStream : public ::testing::Test {
 protected:
  EventStream() {
    // The extra slashes and the padded token are there on purpose. The tests expect the plain path
    // and "Bearer jeton", so both have to be trimmed before the request is made.
    config.api_base = cloud.base_url() + "///";
    config.device_token = " jeton ";
  }
  std::future<Status> connect(EventStreamLimits limits = {}) {
    // The task reads config and wake through this. A future from std::async waits for its task
    // when destroyed, so one held by the test body cannot leave a reader running past the fixture.
    return std::async(std::launch::async, [this, limits] {
      auto client = make_http_client();
      return read_event_stream(*client, config, wake, stop.get_token(), limits);
    });
  }

  testing::FakeCloud cloud;
  config::Config config;
  WakeSignal wake;
  std::stop_source stop;
};

TEST_F(EventStream, AnnouncedChangesRingTheWakeSignalUntilTheBodyEnds) {
  auto feed = cloud.on_event_stream("/api/v1/pos/stream");
  auto connection = connect();
  ASSERT_EQ(feed->wait_for_connections(1), 1u);
  feed->send(": merhaba\n\n");
  feed->send("event: pos_");
  ASSERT_TRUE(feed->wait_drained());
  // The comment line and the unfinished "event: pos_" must not ring; the next send completes the
  // name across two pieces.
  EXPECT_FALSE(wake.pending());
  feed->send("event\ndata: {\"id\":1}\n\n");
  feed->end_body();
  // get() waits for the reader to return, so the signal is checked after the whole body was read.
  EXPECT_TRUE(connection.get().has_value());
  EXPECT_TRUE(wake.pending());

  auto request = cloud.requests().at(0);
  EXPECT_EQ(request.method + " " + request.path, "GET /api/v1/pos/stream");
  EXPECT_EQ(request.header("Authorization"), "Bearer jeton");
  EXPECT_EQ(request.header("Accept"), "text/event-stream");
  EXPECT_EQ(request.header("User-Agent"), "ZelvanoMorvika-SSE/1.0");
}

TEST_F(EventStream, SilenceEndsTheConnectionCleanly) {
  auto feed = cloud.on_event_stream("/api/v1/pos/stream");
  // The test never ends the body, so the one-second idle limit has to. That counts as a clean end,
  // not as an error.
  auto connection = connect({.idle = std::chrono::seconds(1)});
  EXPECT_TRUE(connection.get().has_value());
  EXPECT_FALSE(wake.pending());
}

TEST_F(EventStream, FailuresAreNamed) {
  struct Case {
    std::string name;
    std::optional<CannedResponse> answer;  // none: the stream is not served at all
    std::string api_base;                  // empty: the fake
    std::string error;                     // a prefix when it ends in ": "
  } cases[] = {
      {"refused token", CannedResponse{401, ""}, "",
       "sse yetki hatasi (401) — token gecersiz, config degisene dek bekleniyor"},
      {"forbidden", CannedResponse{403, ""}, "", "sse yetki hatasi (403) — token gecersiz, config degisene dek bekleniyor"},
      {"server error", CannedResponse{500, "ic hata"}, "", "sse durum kodu: 500 Internal Server Error"},
      {"odd status", CannedResponse{599, ""}, "", "sse durum kodu: 599 <unknown status code>"},
      {"only slashes", std::nullopt, "/", "yapilandirilmamis"},
      {"nobody listening", std::nullopt, "http://127.0.0.1:1", "baglanti hatasi: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) cloud.on("GET", "/api/v1/pos/stream", *c.answer);
    // Set again in each round. The last two cases point away from the fake, so the answer left
    // there by an earlier case cannot reach them.
    config.api_base = c.api_base.empty() ? cloud.base_url() : c.api_base;
    auto ended = connect().get();
    ASSERT_FALSE(ended.has_value());
    // What follows this prefix describes the particular connection failure and is not pinned.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(ended.error().message().starts_with(c.error)) << ended.error().message();
    } else {
      EXPECT_EQ(ended.error().message(), c.error);
    }
  }
}

// Another host's events are not the tenant's: a redirect off the cloud's origin ends the connection before
// anything there is asked, while one within it is followed with the bearer.
TEST_F(EventStream, ARedirectIsFollowedOnlyWithinTheCloudsOrigin) {
  testing::FakeCloud elsewhere;  // same host, another port
  auto away = elsewhere.on_event_stream("/api/v1/pos/stream");
  cloud.redirect("GET", "/api/v1/pos/stream", elsewhere, 307);
  auto refused = connect().get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "baglanti hatasi: bulut okuma isteğini başka bir adrese yönlendirdi (HTTP 307)");
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_FALSE(wake.pending());

  auto here = cloud.on_event_stream("/api/v1/pos/akis");
  // Takes the place of the redirect registered above for the same path. The relative Location
  // stays on the fake's own origin.
  cloud.on("GET", "/api/v1/pos/stream", CannedResponse{302, "", "text/plain", {{"Location", "/api/v1/pos/akis"}}});
  auto connection = connect();
  ASSERT_EQ(here->wait_for_connections(1), 1u);
  here->send("event: pos_event\n");
  here->end_body();
  EXPECT_TRUE(connection.get().has_value());
  EXPECT_TRUE(wake.pending());
  EXPECT_EQ(cloud.requests().back().path, "/api/v1/pos/akis");
  EXPECT_EQ(cloud.requests().back().header("Authorization"), "Bearer jeton");
}

}  // namespace
}  // namespace morvika::pos
