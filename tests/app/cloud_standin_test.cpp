// The cloud stand-in answers as the device's own cloud readers expect, and pairs, refuses and fails on request.
#include "fakes/cloud_standin.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "config/config.hpp"
#include "pos/kds/kds_cloud.hpp"
#include "pos/loyalty/coupon.hpp"
#include "pos/loyalty/customer_card.hpp"
#include "pos/loyalty/loyalty.hpp"
#include "pos/sync/cloud_staff.hpp"
#include "pos/sync/table_claim.hpp"
#include "util/json.hpp"

namespace morvika::testing {
namespace {

class Standin : public ::testing::Test {
 protected:
  // Answers the status and the body. No answer at all gives status 0 with a null body, so a lost
  // connection cannot be taken for an HTTP status.
  std::pair<int, Json> post(const std::string& path, const std::string& body = "{}", const std::string& token = "") {
    httplib::Headers headers;
    // An empty token sends no Authorization header at all, which is how a request from an unpaired
    // device is made.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    auto r = client.Post(path, headers, body, "application/json");
    if (!r) return {0, Json()};
    // A body that does not parse is kept as a JSON string, so plain error text can be compared
    // like any other answer.
    return {r->status, parse_json(r->body).value_or(Json(r->body))};
  }
  Json authorize() { return post("/api/v1/device/authorize").second; }
  // Needs the whole answer of authorize, since the device code is taken from it. Polling again
  // with the same answer asks about the same pairing.
  std::pair<int, Json> poll(const Json& authorization) {
    return post("/api/v1/device/token", to_text(Json{{"deviceCode", authorization["deviceCode"]}}));
  }
  // Only the address and the token are filled in; the other settings keep the defaults of
  // config::Config.
  config::Config paired(const std::string& token) {
    config::Config c;
    c.api_base = standin.base_url();
    c.device_token = token;
    return c;
  }

  CloudStandin standin;
  httplib::Client client{"127.0.0.1", standin.port()};
};

TEST_F(Standin, PairsAtOnceAndGrantsItsOwnAddress) {
  Json a = authorize();
  EXPECT_EQ(a["verificationUri"], standin.base_url() + "/cihaz");
  EXPECT_EQ(a["verificationUriComplete"], standin.base_url() + "/cihaz?kod=" + a["userCode"].get<std::string>());
  EXPECT_EQ(a["interval"], 3);
  EXPECT_EQ(a["expiresIn"], 600);
  // Without manual approval the first poll already gets the grant; nobody has to decide anything.
  auto [status, grant] = poll(a);
  ASSERT_EQ(status, 200);
  EXPECT_EQ(grant["apiBase"], standin.base_url());
  EXPECT_EQ(grant["tenantId"], 1);
  EXPECT_EQ(grant["target"], "kitchen");
  EXPECT_EQ(to_text(grant["capabilities"]), R"({"discountVoid":true,"menuEdit":true,"reports":true,"stock":true})");
  // A device code buys one grant. The same code polled again is refused, as a code that was
  // already used.
  EXPECT_EQ(poll(a), (std::pair<int, Json>{400, Json{{"error", "invalid_grant"}}}));
}

TEST_F(Standin, WaitsForApprovalDenialOrExpiryOnRequest) {
  standin.set_manual_approval(true);
  struct Case {
    std::string decision, error;
  } cases[] = {{"approve", ""}, {"deny", "access_denied"}, {"expire", "expired_token"}};
  for (const auto& c : cases) {
    Json a = authorize();
    EXPECT_EQ(poll(a), (std::pair<int, Json>{400, Json{{"error", "authorization_pending"}}})) << c.decision;
    // The returned count is of pairings this call decided. It stays 1 in each round because those
    // of the earlier rounds are settled and no longer wait.
    EXPECT_EQ(standin.decide(c.decision), 1u);
    auto [status, answer] = poll(a);
    if (c.error.empty()) {
      EXPECT_EQ(status, 200);
      EXPECT_TRUE(answer.contains("deviceToken"));
    } else {
      // For a denied or expired pairing the error word in the body is what counts; the status is
      // not compared here.
      EXPECT_EQ(answer, (Json{{"error", c.error}})) << c.decision;
    }
  }
}

TEST_F(Standin, FailsTheNextCallsAndNamesAGivenVerificationAddress) {
  // Each failure is set for one call only, so the second authorize and the second poll below go
  // through normally.
  standin.fail_next("authorize", 429, 1);
  standin.fail_next("token", 500, 1);
  EXPECT_EQ(post("/api/v1/device/authorize").first, 429);
  Json a = authorize();
  EXPECT_EQ(poll(a), (std::pair<int, Json>{500, Json("Internal Server Error")}));
  // The poll that failed did not use up the device code: the same pairing is granted on the next
  // try.
  EXPECT_EQ(poll(a).first, 200);

  ASSERT_EQ(post("/standin/device/verification", R"({"uri":"https://ornek.test/eslestir"})").first, 200);
  // rfind with position 0 looks only at the start of the text, so this is a prefix check; the user
  // code that follows differs from pairing to pairing.
  EXPECT_EQ(authorize()["verificationUriComplete"].get<std::string>().rfind("https://ornek.test/eslestir?kod=", 0), 0u);
  // Here 400 is the control call's own answer: it refuses to arrange a 404 for the token call, so
  // no failure is set.
  EXPECT_EQ(post("/standin/device/fail", R"({"call":"token","status":404})").first, 400);
}

TEST_F(Standin, AnswersTheSyncAsTheDevicesReadersExpect) {
  std::string token = poll(authorize()).second["deviceToken"];
  // These calls go through the readers the device itself uses, so an answer of the wrong shape
  // shows up as a failed read and not just as different JSON.
  auto staff = pos::fetch_cloud_staff(paired(token));
  ASSERT_TRUE(staff.has_value()) << staff.error().chain();
  ASSERT_EQ(staff->value().size(), 2u);
  EXPECT_EQ((*staff)->at(0).name, "Ayşe Yılmaz");
  EXPECT_TRUE(pos::claim_table_lock(paired(token), 3).value().allowed());

  auto [menu_status, menu] = post("/api/v1/pos/menu/sync", R"({"since":0,"changes":[{"uid":"u1"}]})", token);
  ASSERT_EQ(menu_status, 200);
  EXPECT_EQ(menu["applied"], Json::parse(R"([{"accepted":true,"uid":"u1"}])"));
  // Asking since 0 brings the whole menu, 8 rows, while asking since 1 below brings none.
  EXPECT_EQ(menu["delta"].size(), 8u);
  EXPECT_EQ(menu["delta"][1]["data"]["name"], "Adana Kebap");
  EXPECT_EQ(post("/api/v1/pos/menu/sync", R"({"since":1,"changes":[]})", token).second["delta"], Json::array());

  auto tables = client.Get("/api/v1/pos/tables", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(tables);
  Json plan = Json::parse(tables->body)["data"];
  ASSERT_EQ(plan.size(), 6u);
  // The plan is compared by position, so the order of the tables matters as well: the first lies
  // in one zone and the last, index 5, in the other.
  EXPECT_EQ(plan[0]["zone"], "Salon");
  EXPECT_EQ(plan[5]["zone"], "Bahçe");

  // Creates get the id the cloud gives them; the rest are accepted without one, which would re-key the row.
  auto created = post("/api/v1/pos/sessions", "{}", token);
  EXPECT_EQ(created.first, 200);
  EXPECT_TRUE(created.second["id"].is_number_integer());
  EXPECT_EQ(post("/api/v1/pos/sessions/5001/close", "{}", token), (std::pair<int, Json>{200, Json{{"ok", true}}}));
  EXPECT_EQ(post("/api/v1/pos/days/open", "{}", token).first, 200);
  // The day close's backup: taken with the "ok" the device reads as sent.
  EXPECT_EQ(post("/api/v1/pos/backup", "{}", token), (std::pair<int, Json>{200, Json{{"ok", true}}}));
  // Sent without a token on purpose. It is refused, yet it still has to appear as the last entry
  // of the log read below.
  EXPECT_EQ(post("/api/v1/print/heartbeat", "{}").first, 401);

  Json log = Json::parse(standin.request_log_json());
  EXPECT_EQ(log.back()["path"], "/api/v1/print/heartbeat");
  EXPECT_EQ(log.back()["auth"], "none");
  // The log counts from the pairing: authorize is entry 0, token is entry 1, and the staff read is
  // entry 2.
  EXPECT_EQ(log[2]["path"], "/api/v1/pos/staff");
  EXPECT_EQ(log[2]["auth"], "issued");
  standin.clear_request_log();
  // The log is read here by a direct call and not over HTTP, so reading it adds no entry of its
  // own.
  EXPECT_EQ(standin.request_log_json(), "[]");
}

TEST_F(Standin, KeepsStampCardsAsTheDevicesLoyaltyReadersExpect) {
  config::Config device = paired(poll(authorize()).second["deviceToken"]);
  // The card starts with 8 of 10 stamps and 1 reward ready. It is set with spaces in the phone
  // number and stamped without them, so both spellings must find the same card.
  standin.set_loyalty_card("0555 111 22 33", 8, 10, 1, "Bedava Künefe");
  auto stamp = [&](bool force, std::string id) {
    return pos::loyalty_call(device, {.op = "stamp", .phone = "05551112233", .force = force, .client_stamp_id = id});
  };

  auto first = stamp(false, "s1");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->card.stamp_count, 9);
  // A second stamp right after the first is held back: the call succeeds, but ok is false and the
  // card stays at 9.
  auto twice = stamp(false, "s2");
  ASSERT_TRUE(twice.has_value()) << "a throttled stamp is an answer, not a refusal";
  EXPECT_TRUE(twice->throttled);
  EXPECT_FALSE(twice->ok);
  // Forcing passes the throttle. The tenth stamp completes the card, so the ready rewards go from
  // 1 to 2.
  auto forced = stamp(true, "s3");
  ASSERT_TRUE(forced.has_value());
  EXPECT_TRUE(forced->card.reward_earned);
  EXPECT_EQ(forced->card.available_rewards, 2);
  // The id decides, not force: s3 was already counted, so sending it again adds neither a stamp
  // nor a reward.
  EXPECT_EQ(stamp(true, "s3")->card.available_rewards, 2) << "the same stamp pushed again counts once";

  auto lookup = pos::loyalty_call(device, {.op = "lookup", .phone = "0555 111 22 33"});
  ASSERT_TRUE(lookup.has_value());
  EXPECT_EQ(lookup->reward, "Bedava Künefe");
  // Only the reward earned by stamping is in the total; the one the card was set up with is ready
  // to use but not counted here.
  EXPECT_EQ(lookup->card.total_rewards, 1);

  // Refuses one redemption with this text, which must reach the caller unchanged as the error
  // message.
  standin.refuse_next_redemptions("Kart askıda.", 1);
  auto refused = pos::loyalty_redeem(device, "0555 111 22 33", "r1", std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "Kart askıda.");
  // The refused attempt did not use up the id r1: sent again it is carried out, and the ready
  // rewards go from 2 to 1.
  auto redeemed = pos::loyalty_redeem(device, "0555 111 22 33", "r1", std::string("Ayşe"));
  ASSERT_TRUE(redeemed.has_value()) << redeemed.error().chain();
  EXPECT_EQ(redeemed->available_rewards, 1);
  auto again = pos::loyalty_redeem(device, "0555 111 22 33", "r1", std::string("Ayşe"));
  ASSERT_TRUE(again.has_value());
  // A repeat under an id already carried out is a success marked as already done, so a device that
  // missed the first answer can simply ask again.
  EXPECT_TRUE(again->already);
  EXPECT_EQ(again->available_rewards, 1) << "a retried redemption uses nothing more";
}

TEST_F(Standin, ListsTheReservationsItIsGiven) {
  std::string token = poll(authorize()).second["deviceToken"];
  EXPECT_TRUE(pos::reservations_fetch_upcoming(paired(token)).value().empty());

  auto [status, answer] = post(
      "/standin/reservations",
      R"({"reservations":[{"tableId":3,"startsAt":"2026-03-14T17:30:00Z","customerName":"Elif Kaya","partySize":4}]})");
  ASSERT_EQ(status, 200);
  // The control call answers how many reservations it took, which the device's reader must then
  // list field by field.
  EXPECT_EQ(answer["reservations"], 1);
  EXPECT_EQ(pos::reservations_fetch_upcoming(paired(token)).value(),
            (std::vector<pos::UpcomingReservation>{{3, "2026-03-14T17:30:00Z", "Elif Kaya", 4}}));
  // The list must be an array; an object in its place is refused.
  EXPECT_EQ(post("/standin/reservations", R"({"reservations":{}})").first, 400);
}

TEST_F(Standin, KeepsTheKitchenStatesOrdersFromElsewhereAndCustomerCards) {
  std::string token = poll(authorize()).second["deviceToken"];
  const config::Config device = paired(token);
  constexpr std::int64_t kOrder = 987601;
  ASSERT_TRUE(pos::kds_mark_prepping(device, kOrder, "confirmed").has_value());
  // The first list holds the prepared orders and the second those in preparation. Marking the
  // order prepared below must move it from one to the other, not leave it in both.
  EXPECT_EQ(pos::kds_fetch_order_states(device).value(), (pos::KdsOrderStates{{}, {kOrder}}));
  ASSERT_TRUE(pos::kds_mark_prepared(device, kOrder, true).has_value());
  EXPECT_EQ(pos::kds_fetch_order_states(device).value(), (pos::KdsOrderStates{{kOrder}, {}}));

  standin.set_remote_orders(Json::parse(R"([{"id": 31, "table_id": 2, "order_no": 7, "status": "confirmed",
    "source": "qr", "kds_prepared": false, "items": [{"name_snapshot": "Çay", "qty": 2}]}])"));
  ASSERT_TRUE(pos::kds_mark_remote_prepared(device, 31, true).has_value());
  auto pull = client.Get("/api/v1/pos/orders/pull?limit=200", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(pull);
  Json orders = Json::parse(pull->body)["orders"];
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["kds_prepared"], true);
  EXPECT_EQ(orders[0]["items"][0]["name_snapshot"], "Çay");

  standin.set_customer("0555 111 22 33", Json::parse(R"({"name": "Ayşe Kaya", "orderCount": 3})"));
  auto card = pos::customer_lookup(device, "05551112233");
  ASSERT_TRUE(card.has_value()) << card.error().chain();
  EXPECT_EQ((*card)["name"], "Ayşe Kaya");
  EXPECT_EQ((*card)["order_count"], 3);
  auto unknown = pos::customer_lookup(device, "05009998877");
  ASSERT_FALSE(unknown.has_value());
  // An unknown number is an error whose whole chain is just this message, with no technical text
  // around it.
  EXPECT_EQ(unknown.error().chain(), "Müşteri bulunamadı.");
}


// The tables the cloud lists follow the checks the device sent, and a stand-in started again on the same port
// and state file remembers them, so a device tried twice on one home sees its own tables as it left them.
TEST(StandinState, TablesFollowTheSentChecksAcrossARestart) {
  // The process id in the name keeps test processes running at the same time away from each
  // other's state file.
  auto dir = std::filesystem::temp_directory_path() / ("standin-state-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto state = dir / "state.json";
  auto statuses = [](int port) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/api/v1/pos/tables", httplib::Headers{{"Authorization", "Bearer t"}});
    std::map<std::int64_t, std::string> out;
    const Json plan = r ? Json::parse(r->body)["data"] : Json::array();
    for (const auto& t : plan) out[t["id"]] = t["status"];
    return out;
  };
  // Without an answer this gives null, and taking a number from its "id" then throws, so a lost
  // create cannot pass as id 0.
  auto send = [](int port, const std::string& path, const std::string& body) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Post(path, httplib::Headers{{"Authorization", "Bearer t"}}, body, "application/json");
    return r ? Json::parse(r->body) : Json();
  };
  // Port 0 lets the system pick a free port. The number is kept, because the restart below has to
  // come up on the same one.
  int port = 0;
  std::int64_t on_two = 0;
  {
    CloudStandin first(0, state);
    port = first.port();
    on_two = send(port, "/api/v1/pos/sessions", R"({"table_id":2})")["id"];
    std::int64_t on_three = send(port, "/api/v1/pos/sessions", R"({"table_id":3})")["id"];
    std::int64_t on_four = send(port, "/api/v1/pos/sessions", R"({"table_id":4})")["id"];
    // The check of table 3 moves to table 5, which frees 3 and occupies 5; the one on table 4 is
    // closed, which frees 4. Table 2 keeps its check.
    send(port, fmt::format("/api/v1/pos/sessions/{}/transfer", on_three), R"({"table_id":5})");
    send(port, fmt::format("/api/v1/pos/sessions/{}/close", on_four), "{}");
    auto s = statuses(port);
    EXPECT_EQ(s[2], "occupied");
    EXPECT_EQ(s[3], "available");
    EXPECT_EQ(s[4], "available");
    EXPECT_EQ(s[5], "occupied");
  }
  CloudStandin again(port, state);
  ASSERT_EQ(again.port(), port);
  auto s = statuses(port);
  EXPECT_EQ(s[2], "occupied");
  EXPECT_EQ(s[5], "occupied");
  EXPECT_EQ(s[1], "available");
  // Ids it gave before are not given again.
  EXPECT_GT(send(port, "/api/v1/pos/orders", "{}")["id"].get<std::int64_t>(), on_two + 2);
  // Writing a check off frees its table just as closing does, and it works on a check opened
  // before the restart.
  send(port, fmt::format("/api/v1/pos/sessions/{}/write-off", on_two), "{}");
  EXPECT_EQ(statuses(port)[2], "available");
  EXPECT_THROW(CloudStandin taken(port), std::runtime_error);
  std::filesystem::remove_all(dir);
}

// A create sent again under the key it went with first (its answer lost on the way) is the same check or order,
// with the same id, as the cloud takes it; and the stand-in remembers the keys across a restart.
TEST(StandinState, ACreateResentUnderItsKeyIsTheSameOne) {
  auto dir = std::filesystem::temp_directory_path() / ("standin-keys-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto state = dir / "state.json";
  auto send = [](int port, const std::string& path, const std::string& body) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Post(path, httplib::Headers{{"Authorization", "Bearer t"}}, body, "application/json");
    return r ? Json::parse(r->body) : Json();
  };
  // The ids of the occupied tables, in the order the cloud lists them.
  auto occupied = [](int port) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/api/v1/pos/tables", httplib::Headers{{"Authorization", "Bearer t"}});
    std::vector<std::int64_t> out;
    for (const auto& t : r ? Json::parse(r->body)["data"] : Json::array())
      if (t["status"] == "occupied") out.push_back(t["id"]);
    return out;
  };
  int port = 0;
  std::int64_t check = 0;
  {
    CloudStandin first(0, state);
    port = first.port();
    check = send(port, "/api/v1/pos/sessions", R"({"idempotency_key":"k-2","table_id":2})")["id"];
    EXPECT_EQ(send(port, "/api/v1/pos/sessions", R"({"idempotency_key":"k-2","table_id":2})")["id"], check);
    send(port, fmt::format("/api/v1/pos/sessions/{}/close", check), "{}");
    // The check is closed by now, yet its key still answers the old id, and table 2 stays free: a
    // late repeat must not open it again.
    EXPECT_EQ(send(port, "/api/v1/pos/sessions", R"({"idempotency_key":"k-2","table_id":2})")["id"], check);
    EXPECT_EQ(occupied(port), std::vector<std::int64_t>{}) << "a resent create opens no second check";
    const std::int64_t order = send(port, "/api/v1/pos/orders", R"({"idempotency_key":"o-1"})")["id"];
    EXPECT_EQ(send(port, "/api/v1/pos/orders", R"({"idempotency_key":"o-1"})")["id"], order);
    // The key alone tells a repeat from a new order: with "o-2" the same kind of request gets a
    // new id.
    EXPECT_NE(send(port, "/api/v1/pos/orders", R"({"idempotency_key":"o-2"})")["id"], order);
  }
  CloudStandin again(port, state);
  EXPECT_EQ(send(port, "/api/v1/pos/sessions", R"({"idempotency_key":"k-2","table_id":2})")["id"], check);
  EXPECT_EQ(occupied(port), std::vector<std::int64_t>{});
  std::filesystem::remove_all(dir);
}

// Each device's keys are its own, as the till makes them per device. A write sent again under a key its device
// already used changes nothing and is answered as the first time; one that carries other contents is noted. Each
// day stands with the close its device last sent under a new key.
TEST_F(Standin, HonoursEachDevicesKeysAndKeepsTheStandingCloseOfEachDay) {
  // The bearer token stands for the device here: two tokens are two devices, each with its own set
  // of keys.
  auto send = [&](const std::string& device, const std::string& path, const Json& body) {
    return post(path, to_text(body), device);
  };
  // Both devices use the same key text on purpose. Were keys shared between devices, the second
  // create would be answered with the first one's check.
  const Json a =
      send("kasa-a", "/api/v1/pos/sessions", {{"idempotency_key", "session.create:1"}, {"table_id", 2}}).second;
  const Json b =
      send("kasa-b", "/api/v1/pos/sessions", {{"idempotency_key", "session.create:1"}, {"table_id", 3}}).second;
  EXPECT_NE(a["id"], b["id"]);
  const std::string move = fmt::format("/api/v1/pos/sessions/{}/transfer", a["id"].get<std::int64_t>());
  EXPECT_EQ(send("kasa-a", move, {{"idempotency_key", "t-1"}, {"table_id", 5}}).first, 200);
  // The key t-1 is used already, so this is answered ok, but the check stays on table 5 and does
  // not go to 6. The differing contents are noted as a conflict.
  EXPECT_EQ(send("kasa-a", move, {{"idempotency_key", "t-1"}, {"table_id", 6}}),
            (std::pair<int, Json>{200, Json{{"ok", true}}}));
  auto close = [&](const std::string& device, const std::string& key, double revenue) {
    return send(device, "/api/v1/pos/days", {{"idempotency_key", key}, {"local_day_id", 1}, {"total_revenue", revenue}})
        .first;
  };
  // For kasa-a the day stands at 100. The 120 sent under the same key changes nothing and is noted
  // as a conflict; only the new key day:1:2 puts 120 in its place. The close of kasa-b is counted
  // apart.
  EXPECT_EQ(close("kasa-a", "day:1", 100), 200);
  EXPECT_EQ(close("kasa-a", "day:1", 120), 200);
  EXPECT_EQ(close("kasa-a", "day:1:2", 120), 200);
  EXPECT_EQ(close("kasa-b", "day:1", 50), 200);

  std::map<std::string, std::string> device;  // the stand-in's name of each device, from its log
  for (const Json& r : Json::parse(standin.request_log_json())) {
    // The table in the create tells the devices apart: table 2 was kasa-a, the other kasa-b. The
    // path is compared whole, so the transfers are not taken for creates.
    if (r["path"] == "/api/v1/pos/sessions") device[r["body"]["table_id"] == 2 ? "kasa-a" : "kasa-b"] = r["device"];
  }
  ASSERT_EQ(device.size(), 2u);
  ASSERT_NE(device["kasa-a"], device["kasa-b"]);
  const Json state = Json::parse(standin.state_json());
  std::vector<std::string> checks, days, conflicts;
  for (const Json& c : state["checks"])
    checks.push_back(fmt::format("{} {} {}", c["id"].get<std::int64_t>(), c["table_id"].get<std::int64_t>(),
                                 c["status"].get<std::string>()));
  for (const Json& d : state["days"])
    days.push_back(fmt::format("{} {} {}", d["device"] == device["kasa-a"] ? "kasa-a" : "kasa-b",
                               d["key"].get<std::string>(), d["z"]["total_revenue"].get<double>()));
  for (const Json& c : state["key_conflicts"])
    conflicts.push_back(
        fmt::format("{} {}", c["device"] == device["kasa-a"] ? "kasa-a" : "kasa-b", c["key"].get<std::string>()));
  // Only the days are sorted before comparing. Checks and conflicts must already come in the order
  // they arose.
  std::sort(days.begin(), days.end());
  EXPECT_EQ(checks, (std::vector<std::string>{fmt::format("{} 5 open", a["id"].get<std::int64_t>()),
                                              fmt::format("{} 3 open", b["id"].get<std::int64_t>())}));
  // One line for each device and day: the close of 100 is gone, since the later one took its
  // place.
  EXPECT_EQ(days, (std::vector<std::string>{"kasa-a day:1:2 120", "kasa-b day:1 50"}));
  EXPECT_EQ(conflicts, (std::vector<std::string>{"kasa-a t-1", "kasa-a day:1"}));
}

// A body that is no text (a backup's bytes) is in the log whole, as base64, and the log still answers.
TEST_F(Standin, LogsEveryBodyWhateverItHolds) {
  // The length is given because the text holds a NUL: 15 characters, the NUL and 3 more bytes make
  // 19. Without it the string would end after the 15th.
  const std::string bytes("SQLite format 3\0\xff\xfe\x01", 19);
  auto r = client.Post("/api/v1/pos/backup", httplib::Headers{{"Authorization", "Bearer kasa-a"}}, bytes,
                       "application/octet-stream");
  ASSERT_TRUE(r);
  auto log = client.Get("/standin/requests");
  ASSERT_TRUE(log);
  ASSERT_EQ(log->status, 200);
  const Json entries = Json::parse(log->body);
  // Only the backup is listed; fetching the log over HTTP does not log itself.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0]["body"].is_null());
  // 19 bytes make 28 base64 characters, the last two of them padding, so nothing was cut at the
  // NUL.
  EXPECT_EQ(entries[0]["body_base64"], "U1FMaXRlIGZvcm1hdCAzAP/+AQ==");
}

TEST_F(Standin, GrantsItsCouponsAndRefusesOthers) {
  const config::Config device = paired(poll(authorize()).second["deviceToken"]);
  // Set in lower case and asked for in upper case below, while HOSGELDIN is known without being
  // set. Case must not matter in either direction.
  standin.set_coupon("yaz25", 4, "Yaz İndirimi", 2500);
  struct Case {
    std::string code;
    bool ok;
    std::int64_t campaign, discount;
  };
  for (const Case& c : std::vector<Case>{{"HOSGELDIN", true, 1, 1000},
                                          {"hosgeldin", true, 1, 1000},
                                          {"YAZ25", true, 4, 2500},
                                          {"YOKBOYLE", false, 0, 0}}) {
    auto v = pos::coupon_validate(device, c.code, "S-1", {{"urun-adana", 2}});
    // A coupon that is not valid is still an answer: the call succeeds, with ok false and the
    // reason in error. Only a failed call has no value.
    ASSERT_TRUE(v.has_value()) << c.code << ": " << v.error().chain();
    EXPECT_EQ(v->ok, c.ok) << c.code;
    if (c.ok) {
      ASSERT_TRUE(v->coupon) << c.code;
      EXPECT_EQ(v->coupon->campaign_id, c.campaign) << c.code;
      EXPECT_EQ(v->coupon->discount_cents, c.discount) << c.code;
    } else {
      EXPECT_EQ(v->error, "Kupon geçersiz.");
    }
  }
}

}  // namespace
}  // namespace morvika::testing
