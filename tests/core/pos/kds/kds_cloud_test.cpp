/*
 * Checks the kitchen's calls to the cloud, with a fake cloud recording each request that reaches
 * it. Local orders go through a transition rule and a process-wide memory of the last accepted
 * state, while remote orders use neither. A state is remembered only after the cloud has accepted
 * it, so a refused, late or unreadable answer must leave the memory as it was. The two reads at
 * the end must keep "nothing there" apart from "could not be read". Request counts show which
 * calls were stopped before the network.
 */
#include "pos/kds/kds_cloud.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_cloud.hpp"
#include "pos/kds/kds_state.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

using morvika::testing::CannedResponse;
using morvika::testing::FakeCloud;

// The expected headers repeat this value as a literal, so the two have to change together. It is
// also searched for in an error text, where it must not appear.
constexpr std::string_view kToken = "mutfak-jetonu";

// Gives "ok" or the full error chain, so each call below is compared with one string.
std::string outcome(const Status& s) {
  return s ? "ok" : s.error().chain();
}

class KitchenStates : public ::testing::Test {
 protected:
  KitchenStates() {
    // Remembered states outlive a single test. Without a reset before and after, an order number
    // used elsewhere would no longer be unknown and its first move would be checked.
    kds_state_reset_for_testing();
    // The base ends in two slashes, yet the recorded paths are expected to start with a single
    // one, so the surplus has to be dropped when the address is built.
    config.api_base = cloud.base_url() + "//";
    config.device_token = std::string(kToken);
    // Accepts any POST that a test has not scripted itself. An exact path set later takes
    // precedence, which is how single orders are made to fail. Reads are not covered and need
    // their own answer.
    cloud.on_match("POST", "/api/v1/pos/.*", [](const auto&) { return CannedResponse{200, "{}"}; });
  }
  ~KitchenStates() override { kds_state_reset_for_testing(); }

  // False does not mean "do nothing": it takes the order back to "confirmed" and sends that.
  std::string ready(std::int64_t order, bool prepared) { return outcome(kds_mark_prepared(config, order, prepared)); }
  std::string start(std::int64_t order, std::string_view current) {
    return outcome(kds_mark_prepping(config, order, current));
  }
  // A move refused by the local rule leaves this number unchanged, which is how the tests tell it
  // from a refusal by the cloud.
  std::size_t sent() const { return cloud.requests().size(); }
  std::string last_body() const { return cloud.requests().back().body; }

  FakeCloud cloud;
  config::Config config;
};

TEST_F(KitchenStates, TheTransitionRule) {
  // All 25 pairs are tried and five pass. Staying in the same state is not a move, ready cannot go
  // back to prepping, and the empty and capitalised entries show that names are compared exactly.
  const std::string_view states[] = {"confirmed", "prepping", "ready", "", "Ready"};
  std::vector<std::string> allowed;
  for (auto from : states)
    for (auto to : states)
      if (kds_transition_allowed(from, to)) allowed.push_back(std::string(from) + ">" + std::string(to));
  // The order follows the loops, with the starting state outside and the target inside.
  EXPECT_EQ(allowed, (std::vector<std::string>{"confirmed>prepping", "confirmed>ready", "prepping>confirmed",
                                               "prepping>ready", "ready>confirmed"}));
}

TEST_F(KitchenStates, AnUnknownOrderIsSentUncheckedAndAnAcceptedStateIsHeldAgainstTheNextMove) {
  EXPECT_EQ(ready(41, false), "ok") << "nothing remembered: confirmed → confirmed is not checked";
  ASSERT_EQ(sent(), 1u);
  const auto req = cloud.requests()[0];
  EXPECT_EQ(req.path, "/api/v1/pos/orders/41/status");
  EXPECT_EQ(req.header("Authorization"), "Bearer mutfak-jetonu");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.body, R"({"status":"confirmed"})");

  // The steps build on each other for order 42. It starts unknown, so ready is sent; a second
  // ready is refused locally and the count stays at 2; going back to confirmed is sent as request
  // 3; repeating that is refused again.
  struct Step {
    bool prepared;
    std::string expected;
    std::size_t requests;
  } steps[] = {
      {true, "ok", 2},
      {true, "Geçersiz KDS geçişi: ready → ready", 2},
      {false, "ok", 3},
      {false, "Geçersiz KDS geçişi: confirmed → confirmed", 3},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(ready(42, s.prepared), s.expected) << s.prepared;
    EXPECT_EQ(sent(), s.requests) << s.expected;
  }
  // The refused last step sent nothing, so this is still the body of the third request.
  EXPECT_EQ(last_body(), R"({"status":"confirmed"})");
}

TEST_F(KitchenStates, AStartChecksTheGivenStateOnlyAndThenEitherMovePasses) {
  config::Config offline = config;
  // A token of blanks counts as no token.
  offline.device_token = "  ";
  // The transition is checked before the connection. A bad state gives the transition error even
  // on an unconnected device, and only "confirmed" gets as far as the message about the missing
  // connection.
  for (std::string_view current : {"ready", "prepping", "", "Confirmed"}) {
    EXPECT_EQ(outcome(kds_mark_prepping(offline, 7, current)),
              "Geçersiz KDS geçişi: " + std::string(current) + " → prepping");
  }
  EXPECT_EQ(outcome(kds_mark_prepping(offline, 7, "confirmed")),
            "Cihaz buluta bağlı değil (mutfak onayı çevrimiçi gerektirir)");
  EXPECT_EQ(sent(), 0u);

  EXPECT_EQ(start(8, "confirmed"), "ok");
  EXPECT_EQ(last_body(), R"({"status":"prepping"})");
  EXPECT_EQ(kds_state_lookup(8), "prepping");
  // From prepping an order may go forward to ready, as order 8 does, or back to confirmed, as
  // order 9 does. Both are checked against the state the accepted start left in memory.
  EXPECT_EQ(ready(8, true), "ok");
  EXPECT_EQ(start(9, "confirmed"), "ok");
  EXPECT_EQ(ready(9, false), "ok");

  EXPECT_EQ(kds_state_lookup(8), "ready");
  EXPECT_EQ(start(8, "confirmed"), "ok") << "the remembered ready is not consulted";
  EXPECT_EQ(kds_state_lookup(8), "prepping");
  // Five accepted moves: start, ready and start again for order 8, start and back for order 9.
  EXPECT_EQ(sent(), 5u);
}

TEST_F(KitchenStates, ARefusedOrLateAnswerLeavesTheRememberedState) {
  EXPECT_EQ(ready(5, true), "ok");
  // Replaces the general answer for this order only. Both kinds of move now fail with a 404, and
  // the ready accepted a line earlier has to survive.
  cloud.on("POST", "/api/v1/pos/orders/5/status", CannedResponse{404, "{}"});
  EXPECT_EQ(ready(5, false), "Mutfak onayı reddedildi (404 Not Found)");
  EXPECT_EQ(start(5, "confirmed"), "Mutfak 'başla' onayı reddedildi (404 Not Found)");
  EXPECT_EQ(kds_state_lookup(5), "ready");
  // Refused by the local rule before anything is sent, hence the transition message and not the
  // 404.
  EXPECT_EQ(ready(5, true), "Geçersiz KDS geçişi: ready → ready");

  // The answer takes two seconds and the calls below wait 100 ms. The cloud may or may not have
  // applied the change, so the remembered state stays as it was.
  cloud.on("POST", "/api/v1/pos/orders/5/status", CannedResponse{.status = 200, .delay = std::chrono::seconds(2)});
  const std::string late = outcome(kds_mark_prepared(config, 5, false, std::chrono::milliseconds(100)));
  EXPECT_TRUE(late.starts_with("Mutfak onayı sunucuya ulaşmadı: ")) << late;
  const std::string late_start = outcome(kds_mark_prepping(config, 5, "confirmed", std::chrono::milliseconds(100)));
  EXPECT_TRUE(late_start.starts_with("Mutfak 'başla' onayı sunucuya ulaşmadı: ")) << late_start;
  EXPECT_EQ(late.find(kToken), std::string::npos);
  EXPECT_EQ(kds_state_lookup(5), "ready");

  // A code without a standard phrase still gives a readable message. As this was the order's first
  // move, it stays unknown and its next move will be sent unchecked.
  cloud.on("POST", "/api/v1/pos/orders/6/status", CannedResponse{599, ""});
  EXPECT_EQ(ready(6, true), "Mutfak onayı reddedildi (599 <unknown status code>)");
  EXPECT_EQ(kds_state_lookup(6), std::nullopt);

  // A captive portal's page in the cloud's place: the change never reached it.
  cloud.on("POST", "/api/v1/pos/orders/5/status", CannedResponse{200, "<html>Giriş yapın</html>", "text/html"});
  EXPECT_EQ(ready(5, false), "Mutfak onayı sunucuya ulaşmadı: bulut yanıtı okunamadı (geçerli JSON değil)");
  EXPECT_EQ(kds_state_lookup(5), "ready");
  // Valid JSON is not enough: the answer has to be an object, and a list is treated like a page
  // from someone else.
  cloud.on("POST", "/api/v1/pos/orders/5/status", CannedResponse{200, "[1,2,3]"});
  EXPECT_EQ(ready(5, false), "Mutfak onayı sunucuya ulaşmadı: bulut yanıtı okunamadı (JSON nesnesi değil)");
  EXPECT_EQ(kds_state_lookup(5), "ready");
  cloud.on("POST", "/api/v1/pos/orders/5/status", CannedResponse{200, ""});
  EXPECT_EQ(ready(5, false), "ok") << "an empty body is the cloud's";
}

TEST_F(KitchenStates, ARemoteOrderIsMarkedWithoutTheRuleOrTheMemory) {
  // The same mark twice is accepted both times. Under the rule for local orders the second would
  // be refused as confirmed to confirmed.
  EXPECT_EQ(outcome(kds_mark_remote_prepared(config, 77, false)), "ok");
  EXPECT_EQ(outcome(kds_mark_remote_prepared(config, 77, false)), "ok");
  EXPECT_EQ(cloud.requests().back().path, "/api/v1/pos/remote-orders/77/prepared");
  EXPECT_EQ(last_body(), R"({"prepared":false})");
  EXPECT_EQ(kds_state_lookup(77), std::nullopt);

  cloud.on("POST", "/api/v1/pos/remote-orders/78/prepared", CannedResponse{409, ""});
  EXPECT_EQ(outcome(kds_mark_remote_prepared(config, 78, true)), "Mutfak onayı reddedildi (409 Conflict)");
  // A blank base address counts as not connected, just like a blank token, for remote and local
  // orders alike.
  config.api_base = " ";
  EXPECT_EQ(outcome(kds_mark_remote_prepared(config, 78, true)),
            "Cihaz buluta bağlı değil (mutfak onayı çevrimiçi gerektirir)");
  EXPECT_EQ(outcome(kds_mark_prepared(config, 78, true)),
            "Cihaz buluta bağlı değil (mutfak onayı çevrimiçi gerektirir)");
  // Two requests for 77 and one for 78. The calls made without a base address sent nothing.
  EXPECT_EQ(sent(), 3u);
}

// A read the cloud does not answer, or answers with what does not read, fails with the reason: shown as an
// empty answer it would tell the kitchen that nothing is ready. Offline there is nothing to read.
TEST_F(KitchenStates, TheStateReadTakesOnlyAWellFormedAnswerAndSaysWhyOtherwise) {
  const std::string path = "/api/v1/pos/orders/kds-prepared";
  const std::string unread = "Mutfak durumları sunucudan alınamadı: ";
  // Lists are shown as prepared first, then prepping. Unknown keys are ignored, a missing prepping
  // list reads as empty and ids keep the order received. One bad id or a repeated key rejects the
  // whole answer, and an error status does so even when the body is well formed.
  struct Case {
    std::string name;
    CannedResponse answer;
    std::string expected;  // the lists, or the refusal
  } cases[] = {
      {"both lists", {200, R"({"prepping_ids":[3],"prepared_ids":[9,1],"x":true})"}, "[9,1] [3]"},
      {"only prepared_ids", {200, R"({"prepared_ids":[4]})"}, "[4] []"},
      {"not JSON", {200, "<html>"}, unread + "bulut yanıtı okunamadı (geçerli JSON değil)"},
      {"a list", {200, "[1,2]"}, unread + "bulut yanıtı okunamadı (JSON nesnesi değil)"},
      {"a list given twice", {200, R"({"prepared_ids":[1],"prepared_ids":[2]})"}, "?"},
      {"a decimal id", {200, R"({"prepared_ids":[1.5]})"}, "?"},
      {"a rejected status", {503, R"({"prepared_ids":[1]})"}, "Mutfak durumları alınamadı (503 Service Unavailable)"},
  };
  for (const auto& c : cases) {
    cloud.on("GET", path, c.answer);
    auto got = kds_fetch_order_states(config);
    // Three outcomes are kept apart: an error, an answer with lists, and a success without a
    // value, which is what an unconnected device gets.
    std::string shown = !got   ? got.error().chain()
                        : *got ? fmt::format("{} {}", Json((*got)->prepared_ids).dump(), Json((*got)->prepping_ids).dump())
                               : "none";
    // Marks the rows where only the start of the message, up to the name of the field, is fixed.
    if (c.expected == "?") {
      EXPECT_TRUE(shown.starts_with(unread + "yanıt beklenen biçimde değil: `prepared_ids` alanı")) << c.name << ": " << shown;
    } else {
      EXPECT_EQ(shown, c.expected) << c.name;
    }
  }
  EXPECT_EQ(cloud.requests().back().header("Authorization"), "Bearer mutfak-jetonu");
  config.device_token.clear();
  EXPECT_EQ(kds_fetch_order_states(config).value(), std::nullopt) << "offline: nothing to read";
  // One request for each row. The last call had no token and did not reach the cloud.
  EXPECT_EQ(sent(), std::size(cases));
}

TEST_F(KitchenStates, ReservationsAreListedAsReceivedOrTheReadFails) {
  const std::string path = "/api/v1/pos/reservations/upcoming";
  const std::string good =
      R"({"tableId":4,"startsAt":"2025-03-07T19:00:00+03:00","customerName":"Ayşe","partySize":6})";
  const std::string unread = "Rezervasyonlar sunucudan alınamadı: ";
  // One bad entry fails the whole read: a complete reservation followed by one without partySize
  // gives an error, not a list of one. Handing over the readable part would hide a booking from
  // the staff.
  struct Case {
    std::string name;
    CannedResponse answer;
    std::string expected;  // the count, or the start of the refusal
  } cases[] = {
      {"two reservations", {200, R"({"data":[)" + good + "," + good + "]}"}, "2"},
      {"an empty list", {200, R"({"data":[]})"}, "0"},
      {"one without partySize",
       {200, R"({"data":[)" + good + R"(,{"tableId":4,"startsAt":"x","customerName":"Can"}]})"},
       unread + "yanıt beklenen biçimde değil"},
      {"a null name",
       {200, R"({"data":[{"tableId":4,"startsAt":"x","customerName":null,"partySize":2}]})"},
       unread + "yanıt beklenen biçimde değil"},
      {"no data", {200, R"({"items":[]})"}, unread + "yanıt beklenen biçimde değil"},
      {"a portal's page", {200, "<html>Giriş yapın</html>"}, unread + "bulut yanıtı okunamadı (geçerli JSON değil)"},
      {"unauthorised", {401, R"({"data":[)" + good + "]}"}, "Rezervasyonlar alınamadı (401 Unauthorized)"},
  };
  for (const auto& c : cases) {
    cloud.on("GET", path, c.answer);
    auto got = reservations_fetch_upcoming(config);
    std::string shown = got ? std::to_string(got->size()) : got.error().chain();
    // Compared by its start, because the format errors go on with details that are not fixed here.
    EXPECT_TRUE(shown.starts_with(c.expected)) << c.name << ": " << shown;
  }
  cloud.on("GET", path, CannedResponse{200, R"({"data":[)" + good + "]}"});
  // The start time is kept as the text received, offset included, and is not converted.
  EXPECT_EQ(reservations_fetch_upcoming(config).value(),
            (std::vector<UpcomingReservation>{{4, "2025-03-07T19:00:00+03:00", "Ayşe", 6}}));
  // Nobody answering, or a redirect to another host, is a failure too, never an empty list.
  FakeCloud elsewhere;
  // The other host would answer with a valid empty list. If the redirect were followed, the
  // failure would look like a day without reservations.
  elsewhere.on("GET", path, CannedResponse{200, R"({"data":[]})"});
  cloud.redirect("GET", path, elsewhere, 302);
  auto redirected = reservations_fetch_upcoming(config);
  ASSERT_FALSE(redirected.has_value());
  EXPECT_EQ(redirected.error().chain(), unread + "bulut okuma isteğini başka bir adrese yönlendirdi (HTTP 302)");
  // The second host saw no request at all, so the authorization header did not travel there
  // either.
  EXPECT_TRUE(elsewhere.requests().empty());
  config.api_base = "http://127.0.0.1:1";
  auto nobody = reservations_fetch_upcoming(config);
  ASSERT_FALSE(nobody.has_value());
  EXPECT_TRUE(nobody.error().chain().starts_with(unread)) << nobody.error().chain();
  // Without a base address the read succeeds with an empty list, unlike the order states, where
  // the same situation gives no value.
  config.api_base.clear();
  EXPECT_EQ(reservations_fetch_upcoming(config).value(), std::vector<UpcomingReservation>()) << "offline";
  // The rows, the repeated good answer and the redirect reached this server. The call to port 1
  // and the one without a base address did not.
  EXPECT_EQ(sent(), std::size(cases) + 2);
}

}  // namespace
}  // namespace morvika::pos
